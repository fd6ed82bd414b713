// CTVRImgQuantizer: the octree colour quantizer that gives a true-colour picture its palette of at most
// 256 colours (GIF files). Every pixel is added to a colour octree whose leaves sit at the depth of the
// colour bits; whenever there are more leaves than the maximum number of colours, the most recently
// created inner node of the deepest level is folded into a leaf. The palette is the leaves' mean colours
// in depth-first order.
#pragma once

#include <cstddef>
#include <cstdint>

class CTVRImgQuantizer {
public:
    // maxColors below 16 are raised to 16 for the tree (the palette is then averaged down to maxColors);
    // colorBits (the tree depth) is limited to 8.
    CTVRImgQuantizer(std::uint32_t maxColors, std::uint32_t colorBits);
    virtual ~CTVRImgQuantizer();
    CTVRImgQuantizer(const CTVRImgQuantizer&) = delete;
    CTVRImgQuantizer& operator=(const CTVRImgQuantizer&) = delete;

    // Adds every pixel of a device-independent bitmap of `length` bytes: a 40-byte information header
    // (little-endian: size, width, height, planes, bits per pixel, compression, image size, two
    // resolutions, colours used, colours important), the palette (colours-used entries of blue, green,
    // red, alpha; none means 2^bits for 1, 4 and 8 bits), then the rows, each padded to 4 bytes, visited in
    // memory order. True for 1, 4, 8 and 24 bits per pixel; false (tree unchanged) for other depths, a
    // compressed bitmap, or a buffer that does not hold what the header says.
    bool ProcessImage(const std::uint8_t* dib, std::size_t length);
    // Adds one colour (public so that pictures already in memory need no bitmap around them).
    void AddPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha);

    // Writes the palette as four-byte entries (blue, green, red, alpha); the table must hold
    // GetPaletteSize() entries. Returns that count.
    std::uint32_t SetColorTable(std::uint8_t* table) const;
    // Entries SetColorTable writes.
    std::uint32_t GetPaletteSize() const;
    // Leaves in the tree.
    std::uint32_t GetColorCount() const { return m_leafCount; }

private:
    struct Node;
    struct Leaf {
        std::uint64_t count, red, green, blue, alpha;
    };
    void Reduce();
    void CollectLeaves(const Node* node, Leaf* out, std::uint32_t& n) const;
    static void FreeTree(Node* node);

    Node* m_tree = nullptr;
    std::uint32_t m_leafCount = 0;
    Node* m_reducible[9] = {};
    std::uint32_t m_maxColors;
    std::uint32_t m_outputColors;
    std::uint32_t m_colorBits;
};
