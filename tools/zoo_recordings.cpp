// Writes the recordings of the zoo into the given folder, one "<name>.kmd" each, and its text files, to
// open them in the program; with --list it prints their names and what they hold instead.
#include "tests/zoo/zoo.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--list") {
        for (const tvr::zoo::Recording& r : tvr::zoo::Recordings())
            std::printf("%-40s %s\n", r.name.c_str(), r.description.c_str());
        for (const tvr::zoo::TextFile& f : tvr::zoo::TextFiles())
            std::printf("%-40s %s\n", (f.name + "." + f.extension).c_str(), f.description.c_str());
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder> | --list\n", argc > 0 ? argv[0] : "tvr_zoo_recordings");
        return 2;
    }
    std::string error;
    if (!tvr::zoo::WriteAll(argv[1], error) || !tvr::zoo::WriteTextFiles(argv[1], error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
