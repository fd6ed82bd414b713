/*
 * ProcessImage checks a bitmap's header against its buffer, then feeds every pixel, looked up in
 * the palette for indexed depths, to AddPixel. AddPixel descends one colour bit per level,
 * creating nodes on the way, listing new inner nodes per level in m_reducible and calling Reduce
 * until the leaves fit m_maxColors. SetColorTable gathers the leaves depth-first and turns their
 * sums into mean colours, merging neighbouring leaves when fewer than 16 colours were asked for.
 */
#include "foundation/img_quantizer.h"

#include <algorithm>
#include <vector>

// Inner nodes use only their child links and next, which chains the unfolded inner nodes of one
// level in m_reducible; leaves hold the pixel count and channel sums the palette means come from.
struct CTVRImgQuantizer::Node {
    bool isLeaf = false;
    // 64-bit sums: 32-bit ones wrap after 16.8 million bright pixels in one leaf and give a wrong colour.
    std::uint64_t pixelCount = 0;
    std::uint64_t redSum = 0;
    std::uint64_t greenSum = 0;
    std::uint64_t blueSum = 0;
    std::uint64_t alphaSum = 0;
    Node* child[8] = {};
    Node* next = nullptr;
};

namespace {

// Reads little-endian byte by byte, so the bitmap needs no alignment and the host byte order does
// not matter.
std::uint32_t U32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// A mean channel value as the palette takes it: sum / count + 0.5 in single precision, at most 255.
std::uint8_t MeanByte(std::uint64_t sum, std::uint64_t count)
{
    // Adding 0.5 before the truncating cast rounds halves up; the clamp catches 255.5, as from a
    // sum of 765 over 3 pixels.
    const float v = static_cast<float>(sum) / static_cast<float>(count) + 0.5f;
    return static_cast<std::uint8_t>(std::min(v, 255.0f));
}

}  // namespace

CTVRImgQuantizer::CTVRImgQuantizer(std::uint32_t maxColors, std::uint32_t colorBits)
    : m_maxColors(std::max<std::uint32_t>(maxColors, 16)),
      m_outputColors(maxColors),
      m_colorBits(std::min<std::uint32_t>(colorBits, 8))
{
}

CTVRImgQuantizer::~CTVRImgQuantizer() { FreeTree(m_tree); }

void CTVRImgQuantizer::FreeTree(Node* node)
{
    if (node == nullptr) return;
    for (Node* c : node->child) FreeTree(c);
    delete node;
}

void CTVRImgQuantizer::AddPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha)
{
    Node** slot = &m_tree;
    for (std::uint32_t level = 0;; ++level) {
        if (*slot == nullptr) {
            Node* node = new Node();
            if (level == m_colorBits) {
                node->isLeaf = true;
                ++m_leafCount;
            } else {
                // Pushed at the front, so Reduce folds the most recently created node of a level
                // first.
                node->next = m_reducible[level];
                m_reducible[level] = node;
            }
            *slot = node;
        }
        Node* node = *slot;
        // A node folded by Reduce is a leaf above the full depth: later pixels of that colour
        // range stop there.
        if (node->isLeaf) {
            ++node->pixelCount;
            node->redSum += red;
            node->greenSum += green;
            node->blueSum += blue;
            node->alphaSum += alpha;
            break;
        }
        const std::uint32_t shift = 7 - level;
        // One bit of each channel per level, red highest: at level 0 (shift 7), red 200, green 10
        // and blue 130 give (1 << 2) | (0 << 1) | 1 = 5.
        const std::uint32_t index =
            (((red >> shift) & 1u) << 2) | (((green >> shift) & 1u) << 1) | ((blue >> shift) & 1u);
        slot = &node->child[index];
    }
    while (m_leafCount > m_maxColors) Reduce();
}

void CTVRImgQuantizer::Reduce()
{
    std::uint32_t level = m_colorBits > 0 ? m_colorBits - 1 : 0;
    while (level > 0 && m_reducible[level] == nullptr) --level;
    Node* node = m_reducible[level];
    if (node == nullptr) return;  // only the root is left and it is a leaf already
    m_reducible[level] = node->next;
    node->next = nullptr;

    std::uint32_t children = 0;
    std::uint64_t red = 0, green = 0, blue = 0, alpha = 0;
    for (Node*& c : node->child) {
        if (c == nullptr) continue;
        node->pixelCount += c->pixelCount;
        red += c->redSum;
        green += c->greenSum;
        blue += c->blueSum;
        alpha += c->alphaSum;
        ++children;
        FreeTree(c);
        c = nullptr;
    }
    node->redSum = red;
    node->greenSum = green;
    node->blueSum = blue;
    node->alphaSum = alpha;
    node->isLeaf = true;
    // The node itself becomes one leaf in place of its children: folding 3 children lowers the
    // count by 2.
    m_leafCount -= children - 1;
}

bool CTVRImgQuantizer::ProcessImage(const std::uint8_t* dib, std::size_t length)
{
    // 40 bytes is the smallest information header; every check comes before the first AddPixel, so
    // a refused bitmap leaves the tree unchanged.
    if (dib == nullptr || length < 40) return false;
    const std::uint32_t headerSize = U32(dib);
    const std::int32_t width = static_cast<std::int32_t>(U32(dib + 4));
    const std::int32_t signedHeight = static_cast<std::int32_t>(U32(dib + 8));
    const std::uint32_t bits = U16(dib + 14);
    const std::uint32_t compression = U32(dib + 16);
    std::uint32_t colorsUsed = U32(dib + 32);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return false;
    if (compression != 0 || headerSize < 40 || headerSize > length || width < 0) return false;
    // Zero colours used means a full palette for the indexed depths; a 24-bit bitmap keeps 0 and
    // so has no palette before its rows.
    if (bits <= 8 && colorsUsed == 0) colorsUsed = 1u << bits;
    if (bits <= 8 && colorsUsed > (1u << bits)) return false;
    // A 24-bit bitmap may carry a palette too (colours used, 0 for none): its rows start after it.
    const std::uint64_t height = signedHeight < 0 ? -static_cast<std::int64_t>(signedHeight) : signedHeight;
    // Rows round up to whole 32-bit words: 3 pixels at 4 bits are 12 bits, (12 + 31) / 32 = 1
    // word, so 4 bytes.
    const std::uint64_t stride = ((std::uint64_t{bits} * static_cast<std::uint64_t>(width) + 31) / 32) * 4;
    const std::uint64_t paletteEnd = std::uint64_t{headerSize} + 4ull * colorsUsed;
    // Sizes are computed in 64 bits and the row check subtracts only once paletteEnd is known to
    // fit, so neither comparison can wrap.
    if (paletteEnd > length || stride * height > length - paletteEnd) return false;
    const std::uint8_t* palette = dib + headerSize;
    const std::uint8_t* rows = dib + paletteEnd;

    for (std::uint64_t y = 0; y < height; ++y) {
        const std::uint8_t* row = rows + y * stride;
        for (std::int32_t x = 0; x < width; ++x) {
            if (bits == 24) {
                const std::uint8_t* p = row + 3 * static_cast<std::size_t>(x);
                AddPixel(p[2], p[1], p[0], 0);
                continue;
            }
            std::uint32_t index;
            // For 4 bits, x = 3 is the low nibble of byte 1; for 1 bit, the most significant bit
            // comes first, so x = 9 is bit 6 of byte 1.
            if (bits == 8)
                index = row[x];
            else if (bits == 4)
                index = (x & 1) == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
            else
                index = (row[x / 8] >> (7 - (x % 8))) & 1u;
            // A palette shorter than the depth allows: indexes past it read as black.
            const std::uint8_t* c = index < colorsUsed ? palette + 4 * index : nullptr;
            if (c != nullptr)
                AddPixel(c[2], c[1], c[0], c[3]);
            else
                AddPixel(0, 0, 0, 0);
        }
    }
    return true;
}

void CTVRImgQuantizer::CollectLeaves(const Node* node, Leaf* out, std::uint32_t& n) const
{
    if (node == nullptr) return;
    if (node->isLeaf) {
        // Leaves are taken in child-index order, depth first; the cap on n keeps writes inside the
        // m_maxColors-sized output array.
        if (n < m_maxColors)
            out[n++] = {node->pixelCount, node->redSum, node->greenSum, node->blueSum, node->alphaSum};
        return;
    }
    for (const Node* c : node->child) CollectLeaves(c, out, n);
}

std::uint32_t CTVRImgQuantizer::GetPaletteSize() const
{
    const std::uint32_t leaves = std::min(m_leafCount, m_maxColors);
    return m_outputColors >= 16 ? leaves : std::min(leaves, m_outputColors);
}

std::uint32_t CTVRImgQuantizer::SetColorTable(std::uint8_t* table) const
{
    std::vector<Leaf> leaves(m_maxColors);
    std::uint32_t n = 0;
    CollectLeaves(m_tree, leaves.data(), n);
    // Each leaf's entry: its mean colour.
    std::vector<std::uint8_t> entries(4 * static_cast<std::size_t>(n));
    for (std::uint32_t i = 0; i < n; ++i) {
        const Leaf& l = leaves[i];
        entries[4 * i + 0] = MeanByte(l.blue, l.count);
        entries[4 * i + 1] = MeanByte(l.green, l.count);
        entries[4 * i + 2] = MeanByte(l.red, l.count);
        entries[4 * i + 3] = MeanByte(l.alpha, l.count);
    }
    // With 16 or more requested colours the tree already holds no more leaves than that; a smaller
    // request that the leaves do not exceed needs no merging either.
    if (m_outputColors >= 16 || m_outputColors >= n) {
        std::copy(entries.begin(), entries.end(), table);
        return n;
    }
    // Fewer colours than the tree's smallest size: consecutive leaves are merged, weighted by their pixels.
    const std::uint32_t out = m_outputColors;
    for (std::uint32_t j = 0; j < out; ++j) {
        // The leaves split into out nearly equal consecutive runs: 10 leaves into 4 entries gives
        // runs 0-1, 2-4, 5-6 and 7-9.
        const std::uint32_t first = j * n / out;
        const std::uint32_t last = (j + 1) * n / out;  // exclusive
        double sum[4] = {};
        double weight = 0.0;
        for (std::uint32_t k = first; k < last; ++k) {
            const double w = static_cast<double>(leaves[k].count);
            // Weights apply to the already rounded entry bytes, not the raw sums: leaves of 0 and
            // 200 with 1 and 2 pixels give 400 / 3 + 0.5, stored as 133.
            for (int c = 0; c < 4; ++c) sum[c] += entries[4 * k + c] * w;
            weight += w;
        }
        for (int c = 0; c < 4; ++c) {
            const double v = weight > 0.0 ? sum[c] / weight + 0.5 : 0.0;
            table[4 * j + c] = static_cast<std::uint8_t>(std::min(v, 255.0));
        }
    }
    return out;
}
