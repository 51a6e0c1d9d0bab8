/*
 * Tests CSimpleMemReadStream, a stream that reads from a byte buffer handed to its constructor.
 * The tests check that the stream copies the buffer, and how Seek works with its three origins,
 * what it refuses and what overflows. They also check that a read at the end fails without
 * writing, and that a read running past the end zero-fills the tail. Bad arguments, a closed
 * stream, a null buffer and a negative size all read nothing.
 */
#include "common/archive/read_stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Byte i holds i + 1, so Counting(4) is {1,2,3,4}. No byte is zero, which lets a zero-filled tail
// be told apart from data. Sizes stay at or below 100, so the uint8_t never wraps.
std::vector<uint8_t> Counting(int size) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i)
        bytes[size_t(i)] = uint8_t(i + 1);
    return bytes;
}

TEST(SimpleMemReadStream, KeepsAPrivateCopy) {
    std::vector<uint8_t> bytes = Counting(4);
    CSimpleMemReadStream stream(bytes.data(), 4);
    // The source is changed after construction, but the read still sees 1, so the stream reads its
    // own copy.
    bytes[0] = 99;
    uint8_t out[4] = {};
    ASSERT_TRUE(stream.Read(out, 4));
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[3], 4);
}

TEST(SimpleMemReadStream, SeekOriginsAndBounds) {
    struct Case {
        int32_t start, offset, origin;
        bool ok;
        int32_t position;
    };
    // Each case starts at position 3 of 10 bytes, and a refused seek must leave Tell at 3. For
    // example, -10 from the end gives 0 and 4 from current gives 7. Origin 7 is expected to act as
    // from current: 3 + 2 = 5. Offsets that overflow int32 are refused, not wrapped.
    const Case cases[] = {
        {3, 0, kSeekFromEnd, true, 10},
        {3, -10, kSeekFromEnd, true, 0},
        {3, 1, kSeekFromEnd, false, 3},
        {3, -11, kSeekFromEnd, false, 3},
        {3, -1, kSeekFromStart, false, 3},
        {3, 10, kSeekFromStart, true, 10},
        {3, 11, kSeekFromStart, false, 3},
        {3, 4, kSeekFromCurrent, true, 7},
        {3, -4, kSeekFromCurrent, false, 3},
        {3, 2, 7, true, 5},
        {3, INT32_MAX, kSeekFromCurrent, false, 3},
        {3, INT32_MIN, kSeekFromEnd, false, 3},
    };
    std::vector<uint8_t> bytes = Counting(10);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " from origin " << c.origin);
        // A fresh stream for each case keeps one case's position from leaking into the next.
        CSimpleMemReadStream stream(bytes.data(), 10);
        ASSERT_TRUE(stream.Seek(c.start, kSeekFromStart));
        EXPECT_EQ(stream.Seek(c.offset, c.origin), c.ok);
        EXPECT_EQ(stream.Tell(), c.position);
    }
}

TEST(SimpleMemReadStream, ReadAtTheEndFails) {
    std::vector<uint8_t> bytes = Counting(10);
    CSimpleMemReadStream stream(bytes.data(), 10);
    ASSERT_TRUE(stream.Seek(0, kSeekFromEnd));
    // The 7 shows that a failed read writes nothing into the output.
    uint8_t out[1] = {7};
    EXPECT_FALSE(stream.Read(out, 1));
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(stream.Tell(), 10);
}

TEST(SimpleMemReadStream, ShortReadZeroFillsTheTail) {
    std::vector<uint8_t> bytes = Counting(100);
    CSimpleMemReadStream stream(bytes.data(), 100);
    // Only bytes 96 to 100 remain. The read still succeeds, copies those 5, overwrites the 0xEE in
    // the other 95 with zeros and moves to the end.
    ASSERT_TRUE(stream.Seek(95, kSeekFromStart));
    std::vector<uint8_t> out(100, 0xEE);
    ASSERT_TRUE(stream.Read(out.data(), 100));
    EXPECT_EQ(stream.Tell(), 100);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(out[size_t(i)], uint8_t(96 + i));
    for (size_t i = 5; i < 100; ++i)
        ASSERT_EQ(out[i], 0) << i;
}

TEST(SimpleMemReadStream, RejectsBadReadArguments) {
    std::vector<uint8_t> bytes = Counting(4);
    CSimpleMemReadStream stream(bytes.data(), 4);
    uint8_t out[4];
    EXPECT_FALSE(stream.Read(nullptr, 4));
    EXPECT_FALSE(stream.Read(out, 0));
    EXPECT_FALSE(stream.Read(out, -1));
    // The null, zero and negative requests are each refused before the position moves.
    EXPECT_EQ(stream.Tell(), 0);
}

TEST(SimpleMemReadStream, ClosedOrEmptyStreamReadsNothing) {
    std::vector<uint8_t> bytes = Counting(4);
    CSimpleMemReadStream stream(bytes.data(), 4);
    EXPECT_TRUE(stream.Close());
    uint8_t out[4];
    EXPECT_FALSE(stream.Read(out, 4));

    // A null buffer or a negative size both give an empty stream of size 0.
    CSimpleMemReadStream empty(nullptr, 5);
    EXPECT_EQ(empty.Size(), 0);
    EXPECT_FALSE(empty.Read(out, 1));
    CSimpleMemReadStream negative(bytes.data(), -3);
    EXPECT_EQ(negative.Size(), 0);
    EXPECT_FALSE(negative.Read(out, 1));
}

}  // namespace
