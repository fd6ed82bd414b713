// The bare read that a document's load is measured against: ReadRecord of the whole file each iteration,
// into one record that is emptied outside the timing.
#pragma once

#include "formats/tvd_file.h"
#include "model/record.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <string>

namespace tvr::bench {

// trim gives the freed samples back to the system between iterations (malloc_trim), so that each read
// fills memory the process does not hold yet.
inline void ReadRecordLoop(benchmark::State& state, const std::string& path, bool trim = false)
{
    CTVRRecord record;
    for (auto _ : state) {
        CTVRTvdFile file;
        file.OpenRead(path.c_str());
        benchmark::DoNotOptimize(file.ReadRecord(record));
        file.Close();
        state.PauseTiming();
        record.Reset(false);
        if (trim) malloc_trim(0);
        state.ResumeTiming();
    }
}

}  // namespace tvr::bench
