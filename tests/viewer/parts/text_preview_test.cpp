// Text previews: the decoders with invalid and cut input, the code page path, the EDIT control's
// form, the truncation mark, and how much of an entry read_preview reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "package_writer.h"
#include "preview/hex_lines.h"
#include "preview/preview.h"
#include "preview/text_decoding.h"
#include "test_bytes.h"
#include "vondrel/package.h"

namespace {

using namespace vondview;
using viewer_tests::Bytes;
using viewer_tests::bytes_of;

// Passed wherever make_preview or read_preview takes a box. No expectation in this file depends on
// its size.
constexpr SIZE any_box{200, 200};

// cut says the bytes are only the start of a longer entry. This changes how a partial character at
// the end is treated, as the last two cases below show.
struct Utf8Case {
    const char* label;
    std::string bytes;
    bool cut;
    std::wstring expected;
};

TEST(TextDecoding, Utf8ValidInvalidAndCut)
{
    // Expected texts count one U+FFFD per byte for the overlong, surrogate and past-range
    // sequences. A sequence broken by a following ASCII byte gets one U+FFFD, and the ASCII byte
    // is kept.
    const Utf8Case cases[] = {
        {"ascii", "plain", false, L"plain"},
        {"two-, three- and four-byte characters", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", false,
         L"\x00E9\x4E2D\xD83D\xDE00"},
        {"a lone continuation byte", "a\x80z", false, L"a\xFFFDz"},
        {"a byte no character starts with", "a\xFFz", false, L"a\xFFFDz"},
        {"an overlong slash", "\xC0\xAF", false, L"\xFFFD\xFFFD"},
        {"an encoded surrogate", "\xED\xA0\x80", false, L"\xFFFD\xFFFD\xFFFD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false, L"\xFFFD\xFFFD\xFFFD\xFFFD"},
        {"a sequence broken by ascii", "\xE4\xB8(", false, L"\xFFFD("},
        {"ends mid-character, whole entry", "ab\xE4\xB8", false, L"ab\xFFFD"},
        {"ends mid-character, cut preview", "ab\xE4\xB8", true, L"ab"},
    };
    for (const Utf8Case& c : cases) {
        // All cases share one EXPECT, so the label is what tells a failing case apart.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(wide_from_utf8(bytes_of(c.bytes), c.cut), c.expected);
    }
}

// The second argument selects big-endian order and the third says the input is cut. For a whole
// entry each broken unit becomes U+FFFD; for a cut one, a trailing high surrogate or odd byte is
// dropped.
TEST(TextDecoding, Utf16BothOrdersAndBrokenSurrogates)
{
    EXPECT_EQ(wide_from_utf16(bytes_of({'H', 0, 'i', 0, 0x2D, 0x4E}), false, false), L"Hi\x4E2D");
    // The same text as the line above with each pair of bytes swapped, read as big-endian.
    EXPECT_EQ(wide_from_utf16(bytes_of({0, 'H', 0, 'i', 0x4E, 0x2D}), true, false), L"Hi\x4E2D");
    // A valid pair stays as its two wchar_t units, because the wide string holds UTF-16.
    EXPECT_EQ(wide_from_utf16(bytes_of({0x3D, 0xD8, 0x00, 0xDE}), false, false), L"\xD83D\xDE00");
    // A high surrogate followed by a letter, a lone low surrogate, an odd last byte.
    EXPECT_EQ(wide_from_utf16(bytes_of({0x3D, 0xD8, 'a', 0, 0x00, 0xDE, 'b'}), false, false),
              L"\xFFFD" L"a\xFFFD\xFFFD");
    // Cut: a high surrogate or an odd byte at the end is the start of what was not read.
    EXPECT_EQ(wide_from_utf16(bytes_of({'a', 0, 0x3D, 0xD8}), false, true), L"a");
    // The odd last byte leaves nothing in its place, unlike the whole-entry case above, where it
    // became U+FFFD.
    EXPECT_EQ(wide_from_utf16(bytes_of({'a', 0, 'b'}), false, true), L"a");
}

TEST(TextDecoding, Gbk936SampleIsChinese)
{
    const Bytes gbk = bytes_of({0xD6, 0xD0, 0xCE, 0xC4, 0xB2, 0xE2, 0xCA, 0xD4});  // 中文测试
    std::wstring text;
    ASSERT_TRUE(wide_from_code_page(gbk, 936, false, true, text));
    EXPECT_EQ(text, L"\x4E2D\x6587\x6D4B\x8BD5");
    // A preview cut after a lead byte leaves the half character out.
    ASSERT_TRUE(wide_from_code_page(Bytes(gbk.begin(), gbk.begin() + 3), 936, true, true, text));
    // Three bytes are one full character plus a lead byte. Cut, only the full character is kept;
    // whole, the next call fails.
    EXPECT_EQ(text, L"\x4E2D");
    // The same half character at the end of a whole entry is not text in 936.
    EXPECT_FALSE(wide_from_code_page(Bytes(gbk.begin(), gbk.begin() + 3), 936, false, true, text));
    // On the failing calls only the return value is checked; text is not looked at after them.
    EXPECT_FALSE(wide_from_code_page(gbk, 12345, false, true, text)) << "a code page the system does not know";

    // With 936 passed as the code page, make_preview must classify the bytes as code-page text and
    // record which page it used.
    PreviewContent preview = make_preview(gbk, gbk.size(), L"readme.txt", 936, any_box);
    EXPECT_EQ(preview.kind, PreviewKind::text);
    EXPECT_EQ(preview.detected.content, ContentClass::code_page_text);
    EXPECT_EQ(preview.text, L"\x4E2D\x6587\x6D4B\x8BD5");
    EXPECT_EQ(preview.text_code_page, 936u);
}

TEST(TextDecoding, EditControlFormLineEndsAndControls)
{
    // The explicit length of 15 keeps the embedded NUL and what follows it, which the plain
    // literal would cut off. Each lone \n or \r becomes \r\n; NUL, ESC and DEL become U+FFFD,
    // while tab is kept.
    EXPECT_EQ(text_for_edit_control(std::wstring(L"a\nb\r\nc\rd\0e\tf\x1B\x7Fg", 15)),
              L"a\r\nb\r\nc\r\nd\xFFFD" L"e\tf\xFFFD\xFFFDg");
    // \r\r\n\n reads as a lone \r, a \r\n pair, then a lone \n: three line breaks, not four.
    EXPECT_EQ(text_for_edit_control(L"\r\r\n\n"), L"\r\n\r\n\r\n");
}

TEST(TextPreview, WholeEntryHasNoMark)
{
    const Bytes text = bytes_of("line one\nline two\n");
    // The entry size equals the bytes given, so nothing is marked truncated and bytes_shown is the
    // whole size.
    PreviewContent preview = make_preview(text, text.size(), L"a.txt", 1252, any_box);
    EXPECT_EQ(preview.kind, PreviewKind::text);
    EXPECT_EQ(preview.text, L"line one\r\nline two\r\n");
    EXPECT_FALSE(preview.truncated);
    EXPECT_EQ(preview.bytes_shown, text.size());
}

TEST(TextPreview, LongerEntryShowsItsFirstPartAndSaysSo)
{
    std::string long_text;
    // Builds a little more than preview_probe_bytes, so the buffer passed is itself longer than
    // what the preview keeps.
    while (long_text.size() < preview_probe_bytes + 1000)
        long_text += "0123456789 abcdefghij\n";
    const Bytes text = bytes_of(long_text);
    // The declared entry is far larger than the buffer. The mark must report this declared size,
    // not the buffer's size.
    const std::uint64_t entry_size = 5'000'000;
    PreviewContent preview = make_preview(text, entry_size, L"big.log", 1252, any_box);
    EXPECT_EQ(preview.kind, PreviewKind::text);
    EXPECT_TRUE(preview.truncated);
    // Only preview_probe_bytes are shown, though more were passed. The mark's first figure, 65536,
    // is that constant, so changing it means changing the mark below.
    EXPECT_EQ(preview.bytes_shown, preview_probe_bytes);
    const std::wstring mark = L"\r\n\r\n[The preview shows the first 65536 of 5000000 bytes.]";
    ASSERT_GT(preview.text.size(), mark.size());
    EXPECT_EQ(preview.text.substr(preview.text.size() - mark.size()), mark);
    // The shown part is converted like a whole text, so its line ends are already \r\n.
    EXPECT_TRUE(preview.text.starts_with(L"0123456789 abcdefghij\r\n0123456789"));
}

TEST(TextPreview, EmptyAndUtf16WithMark)
{
    // An empty entry is a kind of its own, yet it still carries a non-empty text; what that text
    // says is not checked.
    PreviewContent empty = make_preview({}, 0, L"nothing.txt", 1252, any_box);
    EXPECT_EQ(empty.kind, PreviewKind::empty);
    EXPECT_FALSE(empty.text.empty());

    // FF FE opens the data as little-endian UTF-16. The mark picks the decoder and is not part of
    // the text, so the 1252 passed has no effect here.
    const Bytes utf16 = bytes_of({0xFF, 0xFE, 'o', 0, 'k', 0, '\n', 0});
    PreviewContent preview = make_preview(utf16, utf16.size(), L"u.txt", 1252, any_box);
    EXPECT_EQ(preview.kind, PreviewKind::text);
    EXPECT_EQ(preview.text, L"ok\r\n") << "the mark is not shown";
}

TEST(HexPreview, BinaryShowsItsFirstPartAsHexLines)
{
    // 100000 varied bytes that are not text, under code page 65001, must take the hex path.
    const Bytes data = viewer_tests::varied(100'000, 9);
    PreviewContent preview = make_preview(data, data.size(), L"data.bin", 65001, any_box);
    EXPECT_EQ(preview.kind, PreviewKind::hex);
    // Hex shows preview_hex_bytes, a limit separate from the text probe's preview_probe_bytes.
    EXPECT_EQ(preview.bytes_shown, preview_hex_bytes);
    EXPECT_TRUE(preview.truncated);
    // The text must start with hex_lines of the first 16 bytes, so each line covers 16 bytes and
    // offsets start at 0.
    EXPECT_TRUE(preview.text.starts_with(hex_lines(std::span(data).first(16))));
    // The last shown line is the 16 bytes ending at preview_hex_bytes. Its start offset is passed
    // so the line is numbered as it is in the whole dump.
    EXPECT_NE(preview.text.find(hex_lines(std::span(data).subspan(preview_hex_bytes - 16, 16), preview_hex_bytes - 16)),
              std::wstring::npos);
    // 00004000 is the first offset past the shown part only while preview_hex_bytes is 0x4000; a
    // change to that constant needs this literal changed too.
    EXPECT_EQ(preview.text.find(L"00004000  "), std::wstring::npos) << "no line past the hex prefix";
}

// A reader over a buffer that records what it was asked for.
struct RecordingReader {
    Bytes content;
    // Each read's offset and requested size, in call order, kept for furthest().
    std::vector<std::pair<std::uint64_t, std::size_t>> reads;
    // A read whose end passes this offset fails. The default of UINT64_MAX lets every read
    // through.
    std::uint64_t fail_from = UINT64_MAX;

    PreviewReader reader()
    {
        // The lambda captures this, so the RecordingReader must outlive the PreviewReader
        // returned.
        return [this](std::uint64_t offset, std::span<std::byte> into, std::size_t& got, std::wstring& why) {
            reads.emplace_back(offset, into.size());
            // The test compares the read's end, not its start, so fail_from 10 fails a read from 0
            // of more than 10 bytes.
            if (offset + into.size() > fail_from) {
                why = L"entry 2/5 \"a.txt\": block 3 is damaged";
                return false;
            }
            // got is the smaller of the span and what remains after offset, so a read near the end
            // comes back short rather than padded.
            got = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), content.size() - offset));
            std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(offset), got, into.begin());
            return true;
        };
    }
    // How far into the entry the code under test asked to go, measured by requested sizes, not by
    // bytes copied. It is zero when nothing was read.
    std::uint64_t furthest() const
    {
        std::uint64_t end = 0;
        for (const auto& [offset, size] : reads)
            end = std::max<std::uint64_t>(end, offset + size);
        return end;
    }
};

TEST(PreviewReading, LargeTextEntryIsReadOnlyForItsFirstPart)
{
    RecordingReader source;
    source.content = bytes_of(std::string(3'000'000, 'z'));
    // A 3,000,000-byte .txt entry: the reads must stop at preview_probe_bytes and never reach the
    // rest.
    PreviewContent preview = read_preview(source.reader(), source.content.size(), L"huge.txt", 1252, any_box);
    EXPECT_EQ(preview.kind, PreviewKind::text);
    EXPECT_TRUE(preview.truncated);
    // furthest counts sizes asked for, so even one request larger than the probe would fail this
    // check.
    EXPECT_EQ(source.furthest(), preview_probe_bytes);
}

// Text a hostile entry may hold, and code pages that do not exist: each gives a preview of its
// kind without a fault, with invalid units shown as replacement characters.
TEST(TextPreview, HostileTextAndCodePages)
{
    struct HostileTextCase {
        const char* label;
        Bytes bytes;
        std::uint64_t entry_size;  // 0: the bytes' own size
        unsigned code_page;
        PreviewKind kind;
        std::wstring text_starts;  // the text's start, or for an empty expected text, the whole
    };
    // Used to build the expected starts of texts with invalid units.
    const std::wstring replacement(1, replacement_character);
    // The hex cases cover bytes invalid in the named page, an unknown page, 65535, and 1200 named
    // as a code page. The 5 << 30 case, 5368709120, checks that a size past 32 bits reaches the
    // mark whole.
    const HostileTextCase cases[] = {
        {"utf-8 mark alone", bytes_of({0xEF, 0xBB, 0xBF}), 0, 1252, PreviewKind::text, L""},
        {"utf-16le mark alone", bytes_of({0xFF, 0xFE}), 0, 1252, PreviewKind::text, L""},
        {"utf-16be mark alone", bytes_of({0xFE, 0xFF}), 0, 1252, PreviewKind::text, L""},
        {"utf-16le mark and an odd byte", bytes_of({0xFF, 0xFE, 'A'}), 0, 1252, PreviewKind::text, replacement},
        {"utf-16le lone low surrogate", bytes_of({0xFF, 0xFE, 0x00, 0xDC, 'A', 0}), 0, 1252, PreviewKind::text,
         replacement + L"A"},
        {"utf-16le high surrogate then a letter", bytes_of({0xFF, 0xFE, 0x00, 0xD8, 'A', 0}), 0, 1252,
         PreviewKind::text, replacement + L"A"},
        {"utf-16le high surrogate at the very end", bytes_of({0xFF, 0xFE, 'A', 0, 0x00, 0xD8}), 0, 1252,
         PreviewKind::text, L"A" + replacement},
        {"utf-16le cut after a high surrogate", bytes_of({0xFF, 0xFE, 'A', 0, 0x00, 0xD8}), 1000, 1252,
         PreviewKind::text, L"A\r\n\r\n[The preview"},
        {"utf-8 surrogate encoded is not text", bytes_of({'a', 0xED, 0xA0, 0x80, 'b'}), 0, 20127,
         PreviewKind::hex, L"00000000"},
        {"latin-1 bytes in a code page that does not exist", bytes_of({'c', 'a', 'f', 0xE9}), 0, 12345,
         PreviewKind::hex, L"00000000"},
        {"latin-1 bytes in code page 65535", bytes_of({'c', 'a', 'f', 0xE9}), 0, 65535, PreviewKind::hex,
         L"00000000"},
        {"latin-1 bytes with UTF-16 named as the code page", bytes_of({'c', 'a', 'f', 0xE9}), 0, 1200,
         PreviewKind::hex, L"00000000"},
        {"latin-1 bytes in 1252", bytes_of({'c', 'a', 'f', 0xE9}), 0, 1252, PreviewKind::text, L"caf\u00E9"},
        {"a few bytes of an entry past 4 GiB", bytes_of("abc"), 5ull << 30, 1252, PreviewKind::text,
         L"abc\r\n\r\n[The preview shows the first 3 of 5368709120 bytes.]"},
        {"nul bytes", bytes_of({0, 0, 0, 0, 0}), 0, 1252, PreviewKind::hex, L"00000000"},
    };
    for (const HostileTextCase& c : cases) {
        // entry_size 0 means the bytes are the whole entry. A nonzero size makes them a cut start,
        // which adds the mark.
        const std::uint64_t size = c.entry_size != 0 ? c.entry_size : c.bytes.size();
        const PreviewContent preview = make_preview(c.bytes, size, L"hostile", c.code_page, any_box);
        EXPECT_EQ(preview.kind, c.kind) << c.label;
        // An empty expectation is compared whole, because starts_with with an empty prefix would
        // always pass.
        if (c.text_starts.empty()) {
            EXPECT_EQ(preview.text, L"") << c.label;
        } else {
            // On failure, prints up to the first 60 characters of the text, narrowed unit by unit
            // to char.
            EXPECT_TRUE(preview.text.starts_with(c.text_starts))
                << c.label << ": " << std::string(preview.text.begin(), preview.text.begin() + std::min<std::size_t>(preview.text.size(), 60));
        }
    }
}

// A package in memory that counts the bytes read from it.
class CountingSource final : public vondrel::api::ByteSource {
public:
    explicit CountingSource(pkgwriter::Bytes bytes) : bytes_(std::move(bytes)) {}
    // A read past the end sets got to 0 and still returns true. Every call adds got to bytes_read,
    // so the count is of bytes handed out, not bytes asked for.
    bool read_at(std::uint64_t offset, std::uint8_t* into, std::size_t size, std::size_t& got) override
    {
        got = offset >= bytes_.size() ? 0 : std::min<std::size_t>(size, bytes_.size() - offset);
        // The start is clamped to the buffer's end, so an offset past it copies nothing.
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(offset, bytes_.size())), got,
                    into);
        bytes_read += got;
        return true;
    }
    std::uint64_t size() const override { return bytes_.size(); }
    // Public so the test can read it before and after the preview.
    std::uint64_t bytes_read = 0;

private:
    pkgwriter::Bytes bytes_;
};

// An 8 MiB text entry in 1 MiB blocks: its preview inflates the first block and reads no other.
TEST(PreviewReading, PackageEntryPreviewReadsOnlyItsFirstBlock)
{
    // 8 MiB of letters that vary with position, with a newline every 61st byte, so the entry reads
    // as text and is not one repeated byte.
    pkgwriter::Bytes content(8u << 20);
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<std::uint8_t>(i % 61 == 60 ? '\n' : 'a' + (i * 7 + i / 977) % 26);
    pkgwriter::Package built;
    // 1 MiB blocks over 8 MiB give the eight blocks asserted below.
    built.entries.emplace_back("logs\\long.log", pkgwriter::blocks_for(content, 1u << 20));
    CountingSource source(built.build());
    std::unique_ptr<vondrel::api::Package> package;
    ASSERT_TRUE(vondrel::api::Package::open(source, {}, package).ok());
    const vondrel::api::Entry& entry = package->entries().at(0);
    ASSERT_EQ(entry.blocks, 8u);
    // Opening already read the package's table. This count is subtracted so that only the
    // preview's reads are measured.
    const std::uint64_t opening = source.bytes_read;
    // Adapts read_range to the PreviewReader form, turning the library's error text into the
    // reason.
    PreviewReader reader = [&](std::uint64_t offset, std::span<std::byte> into, std::size_t& got, std::wstring& why) {
        const vondrel::api::Error error =
            package->read_range(1, offset, reinterpret_cast<std::uint8_t*>(into.data()), into.size(), got);
        why = std::wstring(error.text.begin(), error.text.end());
        return error.ok();
    };
    PreviewContent preview = read_preview(reader, entry.size, L"long.log", 1252, any_box);
    ASSERT_EQ(preview.kind, PreviewKind::text) << std::string(preview.note.begin(), preview.note.end());
    EXPECT_TRUE(preview.truncated);
    const std::uint64_t read_for_preview = source.bytes_read - opening;
    // A per-block allowance: the stored size shared evenly over the blocks, plus 1024. For
    // example, 800000 stored bytes over 8 blocks gives 101024.
    const std::uint64_t first_block = package->entries().at(0).stored_size / entry.blocks + 1024;
    EXPECT_GT(read_for_preview, 0u);
    // The figure, in the XML report (--gtest_output=xml): the package bytes the preview read.
    RecordProperty("package_bytes_read",
                   std::to_string(read_for_preview) + " of " + std::to_string(entry.stored_size));
    // Under twice that allowance, so reading a second block as well would fail the check.
    EXPECT_LT(read_for_preview, 2 * first_block) << "read " << read_for_preview << " of " << entry.stored_size;
}

TEST(PreviewReading, ReadFailureIsUnreadableWithTheReason)
{
    RecordingReader source;
    source.content = bytes_of(std::string(1000, 'z'));
    // The preview's read of this 1000-byte entry ends past byte 10 and fails. The reader's reason
    // must become the note unchanged.
    source.fail_from = 10;
    PreviewContent preview = read_preview(source.reader(), source.content.size(), L"a.txt", 1252, any_box);
    EXPECT_EQ(preview.kind, PreviewKind::unreadable);
    EXPECT_EQ(preview.note, L"entry 2/5 \"a.txt\": block 3 is damaged");
}

TEST(PreviewReading, ImageIsReadWholeAndNotPastItsLimit)
{
    RecordingReader source;
    // A PNG signature followed by zeros up to 200000 bytes.
    source.content = bytes_of({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
    source.content.resize(200'000);  // not a valid PNG past its signature: shown as hex
    PreviewContent preview = read_preview(source.reader(), source.content.size(), L"p.png", 1252, any_box);
    // A candidate image is read to its end rather than stopped at the probe size.
    EXPECT_EQ(source.furthest(), source.content.size());
    EXPECT_EQ(preview.kind, PreviewKind::hex);
    EXPECT_FALSE(preview.note.empty());

    RecordingReader large;
    large.content = source.content;
    // An entry declared one byte over largest_previewed_image is read only up to the probe, though
    // the buffer holds 200000 bytes.
    PreviewContent over = read_preview(large.reader(), largest_previewed_image + 1, L"p.png", 1252, any_box);
    EXPECT_EQ(large.furthest(), preview_probe_bytes);
    EXPECT_EQ(over.kind, PreviewKind::hex);
    // The note's wording matches largest_previewed_image only while that constant is 32 MiB.
    EXPECT_NE(over.note.find(L"larger than 32 MiB"), std::wstring::npos) << std::string(over.note.begin(), over.note.end());
}

// Readers that do not keep their word: a count past what was asked is a failed read (the bytes
// it claims were never written), a short read ends the content, a failure without a reason gets one.
TEST(PreviewReading, ReadersThatDoNotKeepTheirWord)
{
    Bytes text = bytes_of(std::string(1000, 't'));
    Bytes png = bytes_of({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
    png.resize(200'000);
    struct ReaderCase {
        const char* label;
        const Bytes* content;
        const wchar_t* name;
        // How many bytes the reader says it read, given how many it copied and from where.
        std::function<std::size_t(std::uint64_t offset, std::size_t copied, std::size_t asked)> claimed;
        // Unless set, the reader reports success whatever it claims.
        bool fails = false;
        PreviewKind kind;
        std::wstring note_holds;
    };
    // The second case claims honestly for the read at offset 0 and overclaims after it, so only
    // the read of the image's rest is wrong. The one-byte case claims less than was copied, so
    // reading goes on from each next offset and the text still comes out whole.
    const ReaderCase cases[] = {
        {"claims more than asked", &text, L"a.txt", [](std::uint64_t, std::size_t, std::size_t asked) { return asked + 1000; },
         false, PreviewKind::unreadable, L"could not be read"},
        {"claims more for an image's rest", &png, L"a.png",
         [](std::uint64_t offset, std::size_t copied, std::size_t asked) { return offset == 0 ? copied : asked + 1; },
         false, PreviewKind::unreadable, L"could not be read"},
        {"one byte at a time", &text, L"a.txt", [](std::uint64_t, std::size_t copied, std::size_t) { return std::min<std::size_t>(copied, 1); },
         false, PreviewKind::text, L""},
        {"fails without a reason", &text, L"a.txt", [](std::uint64_t, std::size_t copied, std::size_t) { return copied; },
         true, PreviewKind::unreadable, L"The entry could not be read."},
    };
    for (const ReaderCase& c : cases) {
        // c is captured by reference; the reader is used only within this iteration.
        PreviewReader reader = [&c](std::uint64_t offset, std::span<std::byte> into, std::size_t& got, std::wstring&) {
            const Bytes& content = *c.content;
            const std::size_t copied =
                offset >= content.size() ? 0 : std::min<std::size_t>(into.size(), content.size() - offset);
            std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(offset, content.size())),
                        copied, into.begin());
            got = c.claimed(offset, copied, into.size());
            return !c.fails;
        };
        const PreviewContent preview = read_preview(reader, c.content->size(), c.name, 1252, any_box);
        EXPECT_EQ(preview.kind, c.kind) << c.label;
        // An empty note_holds matches any note, so the one-byte case checks no note.
        EXPECT_NE(preview.note.find(c.note_holds), std::wstring::npos) << c.label;
        if (c.kind == PreviewKind::text) {
            // All 1000 't' characters must arrive, however the reads were split.
            EXPECT_EQ(preview.text, std::wstring(1000, L't')) << c.label;
        }
    }
}

}  // namespace
