// Matrix (Z) channels: columns along x, rows along a second axis, values row-major in the y array.
// The curve window turns its visible ranges into column and row ranges, scans them for the colour
// scale and asks for interpolated values per pixel. A matrix without one whole row (no columns, or fewer
// samples than columns) is empty for every operation here.
#include "model/channel.h"

#include "foundation/tools.h"
#include "platform/sample_storage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// A stored colour value as the unsigned integer it stands for; values from files may be negative, NaN
// or huge.
std::uint32_t ColourBits(double v)
{
    if (!(v > 0.0)) return 0;
    if (v >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(v);
}

double InterpolateCell(double p, double q, double r, double s, double fx, double fy)
{
    const double a = p == q ? p : p + (q - p) * fx;
    const double b = r == s ? r : r + (s - r) * fx;
    return a == b ? a : a + (b - a) * fy;
}

// The index conversions share one rule: the last column (row) at or before the value, 0 below, n - 1
// above; a value on a column's own position, within rounding noise, is that column.
std::uint32_t ClampTruncated(double value, double origin, double step, std::uint32_t n)
{
    value = GridPointNear(value, origin, step, n);
    return static_cast<std::uint32_t>(std::max<std::int64_t>(GridIndexAtOrBefore(value, origin, step, n), 0));
}

std::uint32_t ClampRounded(double v, std::uint32_t n)
{
    const int i = RoundToInt(v);
    if (i < 0) return 0;
    if (static_cast<std::uint32_t>(i) >= n) return n - 1;
    return static_cast<std::uint32_t>(i);
}

}  // namespace

std::uint32_t CTVRChannel::GetMatrixRowCount() const
{
    if (m_xType != kZ || m_columns == 0) return 0;
    return m_count / m_columns;
}

// ---------------------------------------------------------------------------------------------------
// builders and editors

void CTVRChannel::InitMatrixFilled(double fill, std::uint32_t columns, std::uint32_t rows, double dx,
                                   double rowStep)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    const std::uint64_t total = static_cast<std::uint64_t>(columns) * rows;
    if (total >= kMaxSamples) throw std::bad_alloc();
    const auto n = static_cast<std::uint32_t>(total);
    double* y = nullptr;
    if (n > 0) {
        y = static_cast<double*>(
            tvr::platform::AllocateSamples(static_cast<std::size_t>(n) * sizeof(double)));
        std::fill(y, y + n, fill);
    }
    FreeData(true, true);
    m_xType = kZ;
    m_count = n;
    m_capacity = n;
    m_y = y;
    m_columns = columns;
    m_startTime = CTVRTime::Now();
    m_startTime.frac = 0.0;
    m_dx = dx;
    m_x0 = 0.0;
    m_ascending = 1;
    m_hasInvalid = 0;
    m_rowStart = 0.0;
    m_rowStep = rowStep;
    InvalidateValidCache();
}

void CTVRChannel::InitMatrix(std::uint32_t columns, std::uint32_t rows)
{
    MarkDataChanged();
    InitMatrixFilled(0.0, columns, rows, 1.0, 1.0);
}

void CTVRChannel::SetMatrixRowCount(std::uint32_t rows)
{
    MarkDataChanged();
    if (m_xType != kZ) return;
    if (GetMatrixRowCount() == 0) {
        InitMatrix(m_columns, rows);
        return;
    }
    const std::uint64_t total = static_cast<std::uint64_t>(rows) * m_columns;
    if (total >= kMaxSamples) throw std::bad_alloc();
    // Fewer rows drop the samples of the rows that go; the capacity can never fall below the count.
    if (total < m_count) {
        m_count = static_cast<std::uint32_t>(total);
        InvalidateValidCache();
    }
    SetCapacity(static_cast<std::uint32_t>(total));
}

void CTVRChannel::AppendMatrixRow(const CTVRChannel& row)
{
    if (IsCoded()) DecodeCodes();
    if (row.IsCoded()) row.DecodeCodes();
    MarkDataChanged();
    if (&row == this) return;
    if (m_count == 0) {
        m_xType = kZ;
        m_startTime = row.m_startTime;
        m_x0 = row.m_x0;
        m_dx = row.GetXDelta();
        m_ascending = 1;
        m_rowStart = 0.0;
        m_rowStep = 1.0;
        m_columns = row.m_count;
    }
    if (m_xType != kZ || m_columns == 0 || row.m_count != m_columns) return;
    // The row's values and flags are appended as AppendChannel does; an x array of the row is ignored,
    // so the matrix stays a matrix whatever kind of channel the row is.
    CTVRChannelLock lock(*this);
    const std::uint64_t total = static_cast<std::uint64_t>(m_count) + row.m_count;
    if (total >= kMaxSamples) throw std::bad_alloc();
    const auto newCount = static_cast<std::uint32_t>(total);
    if (m_capacity < newCount) Reallocate(newCount);
    std::memcpy(m_y + m_count, row.m_y, row.m_count * sizeof(double));
    if (row.m_flags != nullptr)
        std::memcpy(EnsureFlags() + m_count, row.m_flags, row.m_count);
    else
        FillFlags(m_count, row.m_count, false);
    if (row.m_hasInvalid || (row.m_flags != nullptr && std::memchr(row.m_flags, 1, row.m_count) != nullptr))
        m_hasInvalid = 1;
    CopyValueTextsFrom(row);
    m_count = newCount;
    InvalidateValidCache();
}

double CTVRChannel::GetMatrixValue(std::uint32_t c, std::uint32_t r) const
{
    if (GetMatrixRowCount() == 0 || c >= m_columns) return 0.0;
    std::uint64_t index = static_cast<std::uint64_t>(r) * m_columns + c;
    if (index >= m_count) index = m_count - 1;
    return GetValueAt(static_cast<std::uint32_t>(index));
}

void CTVRChannel::SetMatrixValue(std::uint32_t c, std::uint32_t r, double v)
{
    MarkDataChanged();
    if (m_xType != kZ || m_columns == 0 || c >= m_columns) return;
    const std::uint64_t index = static_cast<std::uint64_t>(r) * m_columns + c;
    if (index < m_count) SetValueAt(static_cast<std::uint32_t>(index), v);
}

void CTVRChannel::RemoveMatrixRow(std::uint32_t r)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    const std::uint32_t rows = GetMatrixRowCount();
    if (rows == 0 || r >= rows) return;
    const std::uint32_t start = r * m_columns;
    const std::uint32_t tail = m_count - start - m_columns;
    std::memmove(m_y + start, m_y + start + m_columns, tail * sizeof(double));
    if (m_flags != nullptr) std::memmove(m_flags + start, m_flags + start + m_columns, tail);
    if (m_x != nullptr) std::memmove(m_x + start, m_x + start + m_columns, tail * sizeof(double));
    m_count -= m_columns;
    Reallocate(m_count);
    if (!m_ascending) RecheckAscending();
}

// ---------------------------------------------------------------------------------------------------
// index conversions

std::uint32_t CTVRChannel::XToColumn(double x) const
{
    if (GetMatrixRowCount() == 0) return 0;
    return ClampTruncated(x, m_x0, m_dx, m_columns);
}

std::uint32_t CTVRChannel::RowValueToRow(double y) const
{
    const std::uint32_t rows = GetMatrixRowCount();
    if (rows == 0) return 0;
    return ClampTruncated(y, m_rowStart, m_rowStep, rows);
}

std::uint32_t CTVRChannel::XToNearestColumn(double x) const
{
    if (GetMatrixRowCount() == 0) return 0;
    return ClampRounded((x - m_x0) / m_dx, m_columns);
}

std::uint32_t CTVRChannel::RowValueToNearestRow(double y) const
{
    const std::uint32_t rows = GetMatrixRowCount();
    if (rows == 0 || m_rowStep == 0.0) return 0;
    return ClampRounded((y - m_rowStart) / m_rowStep, rows);
}

bool CTVRChannel::ToIndexRange(double a, double b, double origin, double step, std::uint32_t n,
                               std::uint32_t& first, std::uint32_t& last) const
{
    first = 0;
    last = 0;
    if (n == 0) return false;
    // The indices strictly after a up to b, each decided by the positions themselves.
    a = GridPointNear(a, origin, step, n);
    b = GridPointNear(b, origin, step, n);
    const double va = (a - origin) / step;
    if (!(va < 0)) {
        if (va > n - 1.0) return false;
        first =
            static_cast<std::uint32_t>(std::max<std::int64_t>(GridIndexAtOrBefore(a, origin, step, n), 0)) +
            1;
    }
    const double vb = (b - origin) / step;
    if (vb < 0) return false;
    last = static_cast<std::uint32_t>(std::max<std::int64_t>(GridIndexAtOrBefore(b, origin, step, n), 0));
    return last >= first;
}

bool CTVRChannel::XRangeToColumns(double x1, double x2, std::uint32_t& first, std::uint32_t& last) const
{
    const std::uint32_t n = GetMatrixRowCount() == 0 ? 0 : m_columns;
    return ToIndexRange(x1, x2, m_x0, m_dx, n, first, last);
}

bool CTVRChannel::YRangeToRows(double y1, double y2, std::uint32_t& first, std::uint32_t& last) const
{
    return ToIndexRange(y1, y2, m_rowStart, m_rowStep, GetMatrixRowCount(), first, last);
}

double CTVRChannel::GetMatrixRowStart() const { return m_xType == kZ ? m_rowStart : 0.0; }

double CTVRChannel::GetMatrixRowEnd() const
{
    if (m_xType != kZ) return 0.0;
    const std::uint32_t rows = GetMatrixRowCount();
    if (rows == 0) return m_rowStart;
    return m_rowStart + (rows - 1.0) * m_rowStep;
}

// ---------------------------------------------------------------------------------------------------
// scans and interpolation

double CTVRChannel::ScanMatrix(std::uint32_t c1, std::uint32_t c2, std::uint32_t r1, std::uint32_t r2,
                               bool max) const
{
    if (IsCoded()) DecodeCodes();
    const std::uint32_t rows = GetMatrixRowCount();
    if (rows == 0) return 0.0;
    if (c1 == kAll && c2 == kAll) {
        c1 = 0;
        c2 = m_columns - 1;
    }
    if (r1 == kAll && r2 == kAll) {
        r1 = 0;
        r2 = rows - 1;
    }
    if (c1 >= m_columns || r1 >= rows) return 0.0;
    const std::uint32_t cEnd = std::min(c2, m_columns - 1);
    const std::uint32_t rEnd = std::min(r2, rows - 1);
    if (cEnd < c1 || rEnd < r1) return 0.0;
    double v = max ? -CTVRChannel::kBig : CTVRChannel::kBig;
    for (std::uint32_t r = r1; r <= rEnd; ++r) {
        const double* row = m_y + static_cast<std::size_t>(r) * m_columns;
        for (std::uint32_t c = c1; c <= cEnd; ++c) v = max ? std::max(v, row[c]) : std::min(v, row[c]);
    }
    return v;
}

double CTVRChannel::GetMatrixMax(std::uint32_t c1, std::uint32_t c2, std::uint32_t r1, std::uint32_t r2) const
{
    return ScanMatrix(c1, c2, r1, r2, true);
}

double CTVRChannel::GetMatrixMin(std::uint32_t c1, std::uint32_t c2, std::uint32_t r1, std::uint32_t r2) const
{
    return ScanMatrix(c1, c2, r1, r2, false);
}

double CTVRChannel::GetMaxAlongRow(std::uint32_t c1, std::uint32_t c2, double rowValue) const
{
    if (GetMatrixRowCount() == 0) return 0.0;
    if (c1 == kAll && c2 == kAll) {
        c1 = 0;
        c2 = m_columns - 1;
    }
    if (c1 >= m_columns) return 0.0;
    const std::uint32_t cEnd = std::min(c2, m_columns - 1);
    if (cEnd < c1) return 0.0;
    double v = -CTVRChannel::kBig;
    for (std::uint32_t c = c1; c <= cEnd; ++c) v = std::max(v, GetMatrixValueAt(m_x0 + c * m_dx, rowValue));
    return v;
}

double CTVRChannel::GetMaxAlongColumn(double x, std::uint32_t r1, std::uint32_t r2) const
{
    const std::uint32_t rows = GetMatrixRowCount();
    if (rows == 0) return 0.0;
    if (r1 == kAll && r2 == kAll) {
        r1 = 0;
        r2 = rows - 1;
    }
    if (r1 >= rows) return 0.0;
    const std::uint32_t rEnd = std::min(r2, rows - 1);
    if (rEnd < r1) return 0.0;
    double v = -CTVRChannel::kBig;
    for (std::uint32_t r = r1; r <= rEnd; ++r)
        v = std::max(v, GetMatrixValueAt(x, m_rowStart + r * m_rowStep));
    return v;
}

double CTVRChannel::GetMatrixValueAt(double x, double rowValue) const
{
    if (IsCoded()) DecodeCodes();
    const std::uint32_t rows = GetMatrixRowCount();
    if (rows == 0) return 0.0;
    const std::uint32_t columns = m_columns;
    // A position on a column or row (within rounding noise) reads it alone: a fraction just below 1 of
    // the cell before would truncate a colour's bytes to neither neighbour's.
    x = GridPointNear(x, m_x0, m_dx, columns);
    rowValue = GridPointNear(rowValue, m_rowStart, m_rowStep, rows);

    // Column pair; a position before the first column reads the first column.
    // A position exactly on a column is that column (not the one before it, with a fraction of 1).
    const double vc = (x - m_x0) / m_dx;
    std::uint32_t c0 = 0;
    if (vc > 0)
        c0 = static_cast<std::uint32_t>(
            std::max<std::int64_t>(GridIndexAtOrBefore(x, m_x0, m_dx, columns), 0));
    const std::uint32_t c1 = c0 + 1 < columns && !(vc < 0) ? c0 + 1 : c0;

    // Row pair over whole rows only; a position before the first row reads the first row.
    const double vr = (rowValue - m_rowStart) / m_rowStep;
    int r = TruncateToInt(vr);
    if (vr >= 0 && r <= static_cast<std::int64_t>(rows) - 1)
        r = static_cast<int>(
            std::max<std::int64_t>(GridIndexAtOrBefore(rowValue, m_rowStart, m_rowStep, rows), 0));
    std::uint64_t base0 = 0;
    if (r > 0) base0 = std::min<std::uint64_t>(static_cast<std::uint64_t>(r), rows - 1) * columns;
    std::uint64_t base1 = base0 + columns;
    if (base1 >= static_cast<std::uint64_t>(rows) * columns || vr < 0) base1 = base0;

    const double fx = (x - (m_x0 + c0 * m_dx)) / m_dx;
    const double yr = m_rowStart + r * m_rowStep;
    const double fy = (rowValue - yr) / m_rowStep;

    const double p = m_y[base0 + c0];
    const double q = m_y[base0 + c1];
    const double rr = m_y[base1 + c0];
    const double s = m_y[base1 + c1];
    if (!m_colourMatrix) return InterpolateCell(p, q, rr, s, fx, fy);

    const std::uint32_t bp = ColourBits(p);
    const std::uint32_t bq = ColourBits(q);
    const std::uint32_t br = ColourBits(rr);
    const std::uint32_t bs = ColourBits(s);
    double result = 0.0;
    double scale = 1.0;
    for (int shift = 0; shift < 24; shift += 8) {
        const auto byteOf = [shift](std::uint32_t v) { return static_cast<double>((v >> shift) & 0xFF); };
        const double v = InterpolateCell(byteOf(bp), byteOf(bq), byteOf(br), byteOf(bs), fx, fy);
        result += (TruncateToInt(v) & 0xFF) * scale;
        scale *= 256.0;
    }
    return result;
}

void CTVRChannel::SplitColourMatrix(CTVRChannel& red, CTVRChannel& green, CTVRChannel& blue) const
{
    if (m_xType != kZ || m_columns == 0 || !m_colourMatrix) return;
    if (IsCoded()) DecodeCodes();
    // When an output is this channel itself, the source must survive the first split.
    if (&red == this || &green == this || &blue == this) {
        CTVRChannel source;
        source.CopyFrom(*this);
        source.SplitColourMatrix(red, green, blue);
        return;
    }
    CTVRChannel* outputs[3] = {&red, &green, &blue};
    const char* suffixes[3] = {"_red", "_green", "_blue"};
    for (int k = 0; k < 3; ++k) {
        CTVRChannel& out = *outputs[k];
        out.CopyFrom(*this);
        out.m_name += suffixes[k];
        for (std::uint32_t i = 0; i < out.m_count; ++i)
            out.m_y[i] = static_cast<double>((ColourBits(m_y[i]) >> (8 * k)) & 0xFF);
    }
}

void CTVRChannel::ConvertColourMatrixToGrey()
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    if (m_xType != kZ || m_columns == 0 || !m_colourMatrix) return;
    for (std::uint32_t i = 0; i < m_count; ++i) {
        const std::uint32_t bits = ColourBits(m_y[i]);
        double hue = 0.0;
        double saturation = 0.0;
        double value = 0.0;
        CTVRTools::RgbToHsv((bits & 0xFF) / 255.0, ((bits >> 8) & 0xFF) / 255.0,
                            ((bits >> 16) & 0xFF) / 255.0, hue, saturation, value);
        double r = 0.0;
        double g = 0.0;
        double b = 0.0;
        CTVRTools::HsvToRgb(0.0, 0.0, value, r, g, b);
        // Back to bytes by rounding: value / 255 * 255 need not give the byte back exactly.
        const auto toByte = [](double c) {
            return static_cast<double>(std::clamp(RoundToInt(c * 255.0), 0, 255));
        };
        m_y[i] = toByte(r) + toByte(g) * 256.0 + toByte(b) * 65536.0;
    }
}
