// Matrix (Z) channels: builders, index conversions, scans and bilinear values.
#include "model/channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// 3 columns x 2 rows, dx 1, x0 0, row start 0, row step 1, values 0..5.
void MakeMatrix3x2(CTVRChannel& ch)
{
    ch.InitMatrix(3, 2);
    // Sample i lands in row i / 3, column i % 3, so row 0 holds 0, 1, 2 and row 1 holds 3, 4, 5.
    for (std::uint32_t i = 0; i < 6; ++i) ch.SetValueAt(i, i);
}

TEST(ChannelMatrix, ThreeByTwo)
{
    CTVRChannel ch;
    MakeMatrix3x2(ch);
    EXPECT_EQ(ch.GetXType(), CTVRChannel::kZ);
    EXPECT_EQ(ch.GetMatrixColumns(), 3u);
    EXPECT_EQ(ch.GetMatrixRowCount(), 2u);
    EXPECT_EQ(ch.GetCapacity(), 6u);
    // Columns 0 and 1 with fx 0.5 give 0.5 on row 0 and 3.5 on row 1, and fy 0.5 gives 2.0 between
    // them.
    EXPECT_EQ(ch.GetMatrixValueAt(0.5, 0.5), 2.0);
    EXPECT_EQ(ch.GetMatrixValueAt(2.0, 1.0), 5.0);
    // Column 2 is paired with itself, so InterpolateCell's equal-value shortcut keeps the fraction
    // of 7 from extrapolating.
    EXPECT_EQ(ch.GetMatrixValueAt(9.0, 0.0), 2.0);  // beyond the last column: the last column
    EXPECT_EQ(ch.GetMatrixValueAt(9.0, 9.0), 5.0);
    // Both axes fall before the grid, so c1 and base1 collapse onto the first column and row, and
    // the negative fractions meet equal values.
    EXPECT_EQ(ch.GetMatrixValueAt(-5.0, -5.0), 0.0);  // before the first cell: the first cell
    // x lies on column 1 itself, so fx is 0 and a is 1 and b is 4; fy 0.25 gives 1 + 3 * 0.25.
    EXPECT_EQ(ch.GetMatrixValueAt(1.0, 0.25), 1.75);
    EXPECT_EQ(ch.GetMatrixRowStart(), 0.0);
    EXPECT_EQ(ch.GetMatrixRowEnd(), 1.0);
    EXPECT_EQ(ch.GetXEnd(), 2.0);
    // Passing -1 in both places of a pair selects all columns or rows.
    EXPECT_EQ(ch.GetMatrixMax(-1, -1, -1, -1), 5.0);
    EXPECT_EQ(ch.GetMatrixMin(-1, -1, -1, -1), 0.0);
    EXPECT_EQ(ch.GetMatrixMax(0, 1, 0, 0), 1.0);
    // The ends 99 are clipped to column 2 and row 1, leaving 4 and 5.
    EXPECT_EQ(ch.GetMatrixMin(1, 99, 1, 99), 4.0);
    // ScanMatrix returns 0 as soon as c1 reaches the column count.
    EXPECT_EQ(ch.GetMatrixMax(3, 5, 0, 1), 0.0);  // first column past the matrix
    // cEnd 1 lies before c1 2, so nothing is scanned.
    EXPECT_EQ(ch.GetMatrixMax(2, 1, 0, 1), 0.0);  // empty range
    EXPECT_EQ(ch.GetMatrixValue(1, 1), 4.0);
    EXPECT_EQ(ch.GetMatrixValue(5, 1), 0.0);
    // Index 9 * 3 + 0 = 27 passes the 6 samples and is clamped to sample 5.
    EXPECT_EQ(ch.GetMatrixValue(0, 9), 5.0);  // index clamped to the last sample
    // Halfway between the rows, the columns read 1.5, 2.5 and 3.5.
    EXPECT_EQ(ch.GetMaxAlongRow(-1, -1, 0.5), 3.5);
    // At x 0.5, row 0 reads 0.5 and row 1 reads 3.5.
    EXPECT_EQ(ch.GetMaxAlongColumn(0.5, -1, -1), 3.5);

    // The value range of a matrix is its row-axis range.
    double lo = -1.0;
    double hi = -1.0;
    // Two rows from 10 with step 2 end at 10 + 1 * 2 = 12.
    ch.m_rowStart = 10.0;
    ch.m_rowStep = 2.0;
    ch.GetValueRange(lo, hi, false);
    EXPECT_EQ(lo, 10.0);
    EXPECT_EQ(hi, 12.0);
}

TEST(ChannelMatrix, IndexConversions)
{
    CTVRChannel ch;
    MakeMatrix3x2(ch);
    struct Row {
        double a;
        double b;
        bool result;
        std::uint32_t first;
        std::uint32_t last;
    } rows[] = {
        {0.5, 1.5, true, 1, 1},  {0.0, 0.0, false, 1, 0},   {-1.0, 5.0, true, 0, 2},
        {2.5, 5.0, false, 0, 0}, {-3.0, -1.0, false, 0, 0},
    };
    // The cases give indices strictly after a up to b. 0.5..1.5 gives 1..1. 0..0 gives first 1
    // past last 0. -1..5 is clamped to 0..2. A start past column 2 or an end before 0 fails.
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.a << ".." << row.b);
        std::uint32_t first = 99;
        std::uint32_t last = 99;
        EXPECT_EQ(ch.XRangeToColumns(row.a, row.b, first, last), row.result);
        // A failed case that expects 0..0 is not checked for its outputs.
        if (row.result || row.first != 0 || row.last != 0) {
            EXPECT_EQ(first, row.first);
            EXPECT_EQ(last, row.last);
        }
    }
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    // The start lies before row 0, so first stays 0, and 0.5 truncates to row 0.
    EXPECT_TRUE(ch.YRangeToRows(-1.0, 0.5, first, last));
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(last, 0u);

    EXPECT_EQ(ch.XToColumn(1.9), 1u);
    EXPECT_EQ(ch.XToColumn(-4.0), 0u);
    EXPECT_EQ(ch.XToColumn(40.0), 2u);
    // 1.5 rounds up to column 2, where XToColumn would truncate it to 1.
    EXPECT_EQ(ch.XToNearestColumn(1.5), 2u);
    EXPECT_EQ(ch.XToNearestColumn(99.0), 2u);
    EXPECT_EQ(ch.RowValueToRow(0.9), 0u);
    EXPECT_EQ(ch.RowValueToRow(7.0), 1u);
    EXPECT_EQ(ch.RowValueToNearestRow(0.5), 1u);
    ch.m_rowStep = 0.0;
    // A zero row step returns 0 before any division.
    EXPECT_EQ(ch.RowValueToNearestRow(0.5), 0u);
}

TEST(ChannelMatrix, EmptyMatricesAreEmptyEverywhere)
{
    // No columns, or fewer samples than one row: no division by zero and no read outside the data.
    CTVRChannel noColumns;
    // Zero columns give GetMatrixRowCount 0.
    noColumns.InitMatrix(4, 1);
    noColumns.m_columns = 0;
    CTVRChannel shortRow;
    shortRow.InitMatrix(4, 1);
    // Four samples against 9 columns give 4 / 9 = 0 whole rows.
    shortRow.m_columns = 9;
    for (CTVRChannel* ch : {&noColumns, &shortRow}) {
        SCOPED_TRACE(ch->m_columns);
        EXPECT_EQ(ch->GetMatrixRowCount(), 0u);
        EXPECT_EQ(ch->GetMatrixValueAt(1.0, 0.0), 0.0);
        EXPECT_EQ(ch->GetMatrixMax(-1, -1, -1, -1), 0.0);
        EXPECT_EQ(ch->GetMatrixMin(-1, -1, -1, -1), 0.0);
        EXPECT_EQ(ch->GetMaxAlongRow(-1, -1, 0.0), 0.0);
        EXPECT_EQ(ch->GetMaxAlongColumn(0.0, -1, -1), 0.0);
        EXPECT_EQ(ch->GetMatrixRowEnd(), 0.0);
        EXPECT_EQ(ch->GetXEnd(), 0.0);
        EXPECT_EQ(ch->XToColumn(3.0), 0u);
        EXPECT_EQ(ch->XToNearestColumn(3.0), 0u);
        EXPECT_EQ(ch->RowValueToRow(3.0), 0u);
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        EXPECT_FALSE(ch->XRangeToColumns(-10.0, 10.0, first, last));
        EXPECT_FALSE(ch->YRangeToRows(-10.0, 10.0, first, last));
        double lo = 1.0;
        double hi = 1.0;
        ch->GetValueRange(lo, hi, false);
        EXPECT_EQ(lo, 0.0);
        EXPECT_EQ(hi, 0.0);
        ch->RemoveMatrixRow(0);
        // RemoveMatrixRow returns when there are no rows, so nothing moves.
        EXPECT_EQ(ch->GetCount(), 4u);
    }
}

TEST(ChannelMatrix, NonFinitePositions)
{
    CTVRChannel ch;
    MakeMatrix3x2(ch);
    const double inf = std::numeric_limits<double>::infinity();
    // NaN, both infinities and 1e300 must still give indices inside the grid; the interpolated
    // values are not checked.
    for (double v : {std::nan(""), inf, -inf, 1e300}) {
        SCOPED_TRACE(v);
        ch.GetMatrixValueAt(v, v);
        ch.GetMatrixValueAt(v, 0.5);
        EXPECT_LT(ch.XToColumn(v), 3u);
        EXPECT_LT(ch.XToNearestColumn(v), 3u);
        EXPECT_LT(ch.RowValueToRow(v), 2u);
        EXPECT_LT(ch.RowValueToNearestRow(v), 2u);
    }
    ch.m_dx = 0.0;
    ch.m_rowStep = 0.0;
    ch.GetMatrixValueAt(1.0, 1.0);
}

TEST(ChannelMatrix, BuildersAndEditors)
{
    CTVRChannel ch;
    ch.InitMatrixFilled(7.0, 2, 3, 0.5, 4.0);
    EXPECT_EQ(ch.GetCount(), 6u);
    EXPECT_EQ(ch.m_dx, 0.5);
    EXPECT_EQ(ch.m_rowStep, 4.0);
    EXPECT_EQ(ch.m_startTime.frac, 0.0);
    EXPECT_EQ(ch.GetMatrixValue(1, 2), 7.0);
    // The product 2^29 reaches the sample limit, and the throw comes before FreeData, so the old
    // samples stay.
    EXPECT_THROW(ch.InitMatrix(1u << 15, 1u << 14), std::bad_alloc);
    EXPECT_EQ(ch.GetCount(), 6u);  // unchanged after the refusal

    ch.SetMatrixValue(1, 1, 3.0);
    // Index 7 * 2 + 1 = 15 passes the 6 samples and is ignored.
    ch.SetMatrixValue(1, 7, 3.0);  // past the data: nothing
    EXPECT_EQ(ch.GetMatrixValue(1, 1), 3.0);

    // Fewer rows drop the samples of the rows that go.
    ch.SetMatrixRowCount(2);
    EXPECT_EQ(ch.GetCount(), 4u);
    EXPECT_EQ(ch.GetCapacity(), 4u);
    EXPECT_EQ(ch.GetMatrixValue(1, 1), 3.0);
    // More rows only add room.
    ch.SetMatrixRowCount(10);
    EXPECT_EQ(ch.GetCount(), 4u);
    EXPECT_EQ(ch.GetCapacity(), 20u);

    // Row 1, samples 2 and 3, moves to the front, and Reallocate trims the capacity to the new
    // count of 2.
    ch.RemoveMatrixRow(0);
    EXPECT_EQ(ch.GetCount(), 2u);
    EXPECT_EQ(ch.GetCapacity(), 2u);
    EXPECT_EQ(ch.GetMatrixValue(1, 0), 3.0);
    ch.RemoveMatrixRow(5);
    EXPECT_EQ(ch.GetCount(), 2u);

    CTVRChannel xt;
    // A channel that is not kZ returns right after MarkDataChanged.
    xt.SetMatrixRowCount(3);  // not a matrix: nothing
    EXPECT_EQ(xt.GetCount(), 0u);
}

TEST(ChannelMatrix, AppendMatrixRow)
{
    CTVRChannel row;
    row.m_x0 = 2.0;
    row.m_dx = 0.25;
    row.m_startTime = CTVRTime(2024, 1, 2, 3, 4, 5.0);
    row.AppendValue(1.0, false, 1);
    row.AppendValue(2.0, true, 1);

    CTVRChannel m;
    // The first append into an empty channel takes x0, dx, the start time and 2 columns from the
    // row.
    m.AppendMatrixRow(row);
    m.AppendMatrixRow(row);
    EXPECT_EQ(m.GetXType(), CTVRChannel::kZ);
    EXPECT_EQ(m.m_columns, 2u);
    EXPECT_EQ(m.m_x0, 2.0);
    EXPECT_EQ(m.m_dx, 0.25);
    EXPECT_TRUE(m.GetStartTime() == row.GetStartTime());
    EXPECT_EQ(m.GetMatrixRowCount(), 2u);
    EXPECT_EQ(m.m_hasInvalid, 1);
    EXPECT_EQ(m.GetMatrixValue(1, 1), 0.0);  // invalid reads 0

    CTVRChannel wrong;
    wrong.AppendValue(1.0, false, 1);
    // One sample against 2 columns is rejected, so the count stays 4.
    m.AppendMatrixRow(wrong);
    EXPECT_EQ(m.GetCount(), 4u);

    // An explicit-x row adds its values; the matrix stays a matrix.
    CTVRChannel xyRow;
    xyRow.AppendXY(0.0, 5.0);
    xyRow.AppendXY(2.0, 6.0);
    // Only the y values are copied, so (1, 2) is sample 5, which is 6.
    m.AppendMatrixRow(xyRow);
    EXPECT_EQ(m.GetXType(), CTVRChannel::kZ);
    EXPECT_EQ(m.GetXData(), nullptr);
    EXPECT_EQ(m.GetMatrixValue(1, 2), 6.0);
}

TEST(ChannelMatrix, ColourMatrices)
{
    CTVRChannel ch;
    ch.InitMatrix(2, 1);
    ch.m_name = "pic";
    ch.m_colourMatrix = 1;
    ch.SetValueAt(0, 513.0);  // red 1, green 2, blue 0
    // Red 3, green 4, blue 255.
    ch.SetValueAt(1, 3.0 + 4.0 * 256 + 255.0 * 65536);

    CTVRChannel red;
    CTVRChannel green;
    CTVRChannel blue;
    // Output k copies the whole channel, then keeps byte k of each value, starting with the low
    // byte as red.
    ch.SplitColourMatrix(red, green, blue);
    EXPECT_EQ(red.GetValueAt(0), 1.0);
    EXPECT_EQ(green.GetValueAt(0), 2.0);
    EXPECT_EQ(blue.GetValueAt(0), 0.0);
    EXPECT_EQ(blue.GetValueAt(1), 255.0);
    EXPECT_TRUE(red.GetName() == "pic_red");
    EXPECT_TRUE(green.GetName() == "pic_green");
    EXPECT_TRUE(blue.GetName() == "pic_blue");
    EXPECT_EQ(red.m_colourMatrix, 1);
    EXPECT_EQ(red.m_columns, 2u);

    // Splitting into the channel itself still reads the original values.
    CTVRChannel self;
    self.CopyFrom(ch);
    // self is an output, so a copy is split instead. Otherwise the red pass would overwrite self
    // before green and blue read it.
    self.SplitColourMatrix(self, green, blue);
    EXPECT_EQ(self.GetValueAt(0), 1.0);
    EXPECT_EQ(green.GetValueAt(0), 2.0);

    // Bytes interpolate separately: halfway between (1, 2, 0) and (3, 4, 255).
    EXPECT_EQ(ch.GetMatrixValueAt(0.5, 0.0), 2.0 + 3.0 * 256 + 127.0 * 65536);

    CTVRChannel plain;
    plain.InitMatrix(2, 1);
    // m_colourMatrix is 0, so the call returns at once and red keeps its earlier name.
    plain.SplitColourMatrix(red, green, blue);  // not a colour matrix: nothing
    EXPECT_TRUE(red.GetName() == "pic_red");

    CTVRChannel grey;
    grey.InitMatrix(2, 1);
    grey.m_colourMatrix = 1;
    // The HSV value of (10, 200, 30) comes from its largest byte, 200, which rounds back to 200 in
    // each byte.
    grey.SetValueAt(0, 10.0 + 200.0 * 256 + 30.0 * 65536);
    // ColourBits maps negative values to 0, whose grey is 0.
    grey.SetValueAt(1, -5.0);  // not a colour: black
    grey.ConvertColourMatrixToGrey();
    EXPECT_EQ(grey.GetValueAt(0), 200.0 + 200.0 * 256 + 200.0 * 65536);
    EXPECT_EQ(grey.GetValueAt(1), 0.0);
}

}  // namespace
