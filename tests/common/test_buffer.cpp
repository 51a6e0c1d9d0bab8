/*
 * Tests CBuffer, a byte block with a length, a capacity and a growth step that rounds capacity
 * requests. The helpers Holding and Content move text in and out through Append and ToString. The
 * cases cover capacity rounding and truncation, writing in place with GetWritePtr followed by
 * Commit, and appends whose source lies inside the buffer. They also cover ownership through copy,
 * TakeOver and Release, bounds on Find and GetAt, terminators and UTF-16 conversion, and keyed
 * XOR. The last test checks that failed requests leave length, content, capacity and block
 * untouched.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/buffer.h"
#include "platform/text/text.h"

namespace {

// Content reads the buffer through ToString, which the text conversion test also checks on an
// empty buffer.
std::string Content(const CBuffer& b) {
    std::string s;
    b.ToString(s);
    return s;
}

// The size is cast to uint32_t, the type CBuffer uses for lengths throughout these tests.
CBuffer Holding(const std::string& text) {
    CBuffer b;
    b.Append(text.data(), uint32_t(text.size()));
    return b;
}

}  // namespace

TEST(Buffer, SetCapacityGrowsRoundsTruncatesAndFrees) {
    struct Case {
        uint32_t step;
        uint32_t start;  // capacity before (content "abcdef" when >= 6)
        uint32_t request;
        uint32_t capacity;  // expected
        uint32_t length;    // expected
    };
    // Growing rounds up to a multiple of the step: with step 4096, a request of 5000 gives 8192,
    // and 8193 gives 12288. A request at or below the current capacity is taken exactly even with
    // a step, so 8192 shrinks to 100. A request below the length truncates, so 16 shrinks to 3 and
    // keeps "abc". A request of 0 frees the block.
    const Case cases[] = {
        {0, 0, 5000, 5000, 0},
        {4096, 0, 5000, 8192, 0},
        {4096, 8192, 100, 100, 6},
        {4096, 8192, 8000, 8000, 6},
        {4096, 8192, 8193, 12288, 6},
        {0, 16, 3, 3, 3},
        {0, 16, 0, 0, 0},
        {1, 16, 17, 17, 6},
    };
    for (const Case& c : cases) {
        CBuffer b;
        // A start of zero skips the first SetCapacity, so those rows test growth from a buffer
        // that has no block.
        if (c.start) {
            ASSERT_TRUE(b.SetCapacity(c.start));
            if (c.start >= 6)
                b.Append("abcdef", 6);
        }
        b.SetGrowthStep(c.step);
        EXPECT_TRUE(b.SetCapacity(c.request));
        EXPECT_EQ(b.GetCapacity(), c.capacity) << "step " << c.step << " request " << c.request;
        EXPECT_EQ(b.GetLength(), c.length) << "step " << c.step << " request " << c.request;
        // A null block and a capacity of zero must always go together.
        EXPECT_EQ(b.GetData() == nullptr, c.capacity == 0);
        EXPECT_EQ(Content(b), std::string("abcdef").substr(0, c.length));
    }
}

TEST(Buffer, WriteInPlaceRespectsFreeSpace) {
    CBuffer b(9);
    EXPECT_EQ(b.GetCapacity(), 9u);
    // A request for 10 bytes with 9 free is refused both as a pointer and as a commit, and the
    // length stays 0.
    EXPECT_EQ(b.GetWritePtr(10), nullptr);
    EXPECT_FALSE(b.Commit(10));
    EXPECT_EQ(b.GetLength(), 0u);
    uint8_t* at = b.GetWritePtr(9);
    ASSERT_NE(at, nullptr);
    std::memcpy(at, "produced!", 9);
    // Only committed bytes count: 9 bytes are written but 4 committed, so the content is "prod"
    // and 9 − 4 = 5 bytes stay free.
    EXPECT_TRUE(b.Commit(4));
    EXPECT_EQ(Content(b), "prod");
    EXPECT_EQ(b.GetFree(), 5u);
    // EnsureFree may round the capacity up, so only a lower bound on free space is checked, along
    // with unchanged content.
    EXPECT_TRUE(b.EnsureFree(100));
    EXPECT_GE(b.GetFree(), 100u);
    EXPECT_EQ(Content(b), "prod");
}

TEST(Buffer, AppendOfItsOwnBytesSurvivesGrowth) {
    CBuffer b = Holding("0123456789");
    // When capacity equals length, the append must reallocate while its source still points into
    // the old block. The expected text shows that bytes 2 to 6 were still copied correctly.
    b.SetCapacity(10);  // full: the next append must move the block
    EXPECT_EQ(b.Append(b.GetData() + 2, 5), 5u);
    EXPECT_EQ(Content(b), "012345678923456");
    // Appending the whole buffer to itself doubles it, from 15 bytes to 30.
    EXPECT_EQ(b.Append(b.GetData(), b.GetLength()), 15u);
    EXPECT_EQ(Content(b), "012345678923456012345678923456");
}

TEST(Buffer, CopyTakeOverAndRelease) {
    CBuffer source = Holding("payload");
    source.SetGrowthStep(64);
    CBuffer copy;
    // Copy assignment gives the copy its own block and carries over the growth step.
    copy = source;
    EXPECT_EQ(Content(copy), "payload");
    EXPECT_NE(copy.GetData(), source.GetData());
    EXPECT_EQ(copy.GetGrowthStep(), 64u);

    CBuffer target = Holding("old");
    // TakeOver drops the target's "old" content and leaves the source with no block, no length and
    // no capacity.
    target.TakeOver(source);
    EXPECT_EQ(Content(target), "payload");
    EXPECT_EQ(source.GetData(), nullptr);
    EXPECT_EQ(source.GetLength(), 0u);
    EXPECT_EQ(source.GetCapacity(), 0u);

    target.Clear();
    EXPECT_EQ(target.GetLength(), 0u);
    EXPECT_NE(target.GetData(), nullptr);  // kept for reuse
    target.Release();
    EXPECT_EQ(target.GetData(), nullptr);
    EXPECT_EQ(target.GetCapacity(), 0u);
}

TEST(Buffer, FindAndGetAtStayInsideTheUsedBytes) {
    CBuffer empty;
    EXPECT_EQ(empty.Find(0), -1);
    EXPECT_EQ(empty.GetAt(0), nullptr);
    CBuffer b(32);
    b.Append("ab\ncd", 5);
    EXPECT_EQ(b.Find('\n'), 2);
    EXPECT_EQ(b.Find('z'), -1);
    EXPECT_EQ(b.Find(0), -1);  // beyond the length, even if the block holds zeros
    ASSERT_NE(b.GetAt(4), nullptr);
    EXPECT_EQ(*b.GetAt(4), 'd');
    // Index 5 equals the length, so it falls outside the used bytes even though the capacity is
    // 32.
    EXPECT_EQ(b.GetAt(5), nullptr);
}

TEST(Buffer, TerminatorsAndTextConversions) {
    CBuffer a;
    // On a buffer with no block, TerminateA allocates and appends one zero byte, and that byte is
    // counted in the length.
    uint8_t* data = a.TerminateA();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(a.GetLength(), 1u);
    EXPECT_EQ(data[0], 0);

    CBuffer w;
    const std::wstring text = L"A\u00e9\U0001F600";
    // The last character lies outside the 16-bit range, so UTF-16 stores it as a surrogate pair
    // that ToWString must join back together.
    const std::vector<uint8_t> utf16 = plat::ToUtf16Le(text);
    w.Append(utf16.data(), uint32_t(utf16.size()));
    std::wstring out;
    w.ToWString(out);
    EXPECT_EQ(out, text);
    ASSERT_NE(w.TerminateW(), nullptr);
    // TerminateW appends one zero UTF-16 unit, two bytes, and counts them in the length.
    EXPECT_EQ(w.GetLength(), utf16.size() + 2);

    CBuffer none;
    std::string narrow = "stale";
    // Converting an empty buffer overwrites any earlier text in the output instead of leaving it.
    none.ToString(narrow);
    EXPECT_EQ(narrow, "");
    out = L"stale";
    none.ToWString(out);
    EXPECT_EQ(out, L"");
}

TEST(Buffer, XorRangeIsItsOwnInverseAndRejectsBadRanges) {
    const uint8_t key[] = {0x11, 0x22, 0x33};
    CBuffer b = Holding("secret text");
    EXPECT_EQ(b.XorRange(2, 5, key, 3, 1), 0);  // 1,2,0,1,2 -> next is 0
    EXPECT_NE(Content(b), "secret text");
    // The same key from the same position applied again restores the text, since XOR undoes
    // itself.
    EXPECT_EQ(b.XorRange(2, 5, key, 3, 1), 0);
    EXPECT_EQ(Content(b), "secret text");

    // Continuing the stream in two calls equals one call.
    CBuffer whole = Holding("0123456789"), split = Holding("0123456789");
    whole.XorRange(0, 10, key, 3, 0);
    int32_t next = split.XorRange(0, 4, key, 3, 0);
    // Four bytes from key position 0 use positions 0, 1, 2, 0, so the returned next position is 1,
    // and the second call continues the stream from there.
    split.XorRange(4, 6, key, 3, uint32_t(next));
    EXPECT_EQ(Content(whole), Content(split));

    struct Bad {
        uint32_t offset, count, keyPosition;
    };
    // Each bad range is refused with −1 and changes no byte. Offset 12 lies past the 11-byte
    // length, offset 5 with count 7 ends at 12, and key position 3 equals the key length.
    for (const Bad& bad : {Bad{12, 0, 0}, Bad{5, 7, 0}, Bad{0, 1, 3}}) {
        EXPECT_EQ(b.XorRange(bad.offset, bad.count, key, 3, bad.keyPosition), -1);
        EXPECT_EQ(Content(b), "secret text");
    }
}

TEST(Buffer, AppendZerosAddsZeroBytes) {
    CBuffer b = Holding("x");
    // Three zeros after "x" give 4 bytes, and a count of zero succeeds without changing anything.
    EXPECT_TRUE(b.AppendZeros(3));
    EXPECT_EQ(Content(b), std::string("x\0\0\0", 4));
    EXPECT_TRUE(b.AppendZeros(0));
    EXPECT_EQ(b.GetLength(), 4u);
}

TEST(Buffer, FailedOperationsLeaveLengthAndContentUnchanged) {
    // Requests that cannot fit a 32-bit length fail through their results.
    struct Case {
        const char* name;
        bool (*attempt)(CBuffer&);
    };
    // With a length of 3, appending UINT32_MAX bytes or UINT32_MAX − 2 zeros would overflow a
    // 32-bit length. Commit and GetWritePtr ask one byte beyond the free space, GetAt asks at the
    // length, and Find looks for an absent byte.
    const Case cases[] = {
        {"Append", [](CBuffer& b) { return b.Append(b.GetData(), UINT32_MAX) != 0; }},
        {"EnsureFree", [](CBuffer& b) { return b.EnsureFree(UINT32_MAX); }},
        {"AppendZeros", [](CBuffer& b) { return b.AppendZeros(UINT32_MAX - 2); }},
        {"Commit", [](CBuffer& b) { return b.Commit(b.GetFree() + 1); }},
        {"GetWritePtr", [](CBuffer& b) { return b.GetWritePtr(b.GetFree() + 1) != nullptr; }},
        {"GetAt", [](CBuffer& b) { return b.GetAt(b.GetLength()) != nullptr; }},
        {"Find", [](CBuffer& b) { return b.Find('z') != -1; }},
    };
    for (const Case& c : cases) {
        CBuffer b(16);
        b.Append("abc", 3);
        // The block address is recorded to show that no failed request reallocated the buffer.
        const uint8_t* block = b.GetData();
        EXPECT_FALSE(c.attempt(b)) << c.name;
        EXPECT_EQ(Content(b), "abc") << c.name;
        EXPECT_EQ(b.GetCapacity(), 16u) << c.name;
        EXPECT_EQ(b.GetData(), block) << c.name;
    }
}
