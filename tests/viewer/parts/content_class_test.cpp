// Classification of an entry's first bytes: image signatures, the text encodings, binary.
#include <gtest/gtest.h>

#include <string>

#include "preview/content_class.h"
#include "test_bytes.h"

namespace {

using namespace vondview;
using viewer_tests::Bytes;
using viewer_tests::bytes_of;

// Builds UTF-16 bytes from a wide string. An optional byte order mark comes first: FE FF for
// big-endian, FF FE for little-endian. Each character then becomes two bytes, with the high byte
// first only when big_endian. For example, L'\x4E2D' gives 4E 2D big-endian and 2D 4E
// little-endian. Only the low 16 bits of each wchar_t are kept.
Bytes utf16(std::wstring_view text, bool big_endian, bool with_mark)
{
    Bytes bytes;
    if (with_mark)
        bytes = big_endian ? bytes_of({0xFE, 0xFF}) : bytes_of({0xFF, 0xFE});
    for (wchar_t c : text) {
        const auto high = static_cast<std::byte>(static_cast<unsigned>(c) >> 8);
        const auto low = static_cast<std::byte>(static_cast<unsigned>(c) & 0xFF);
        bytes.push_back(big_endian ? high : low);
        bytes.push_back(big_endian ? low : high);
    }
    return bytes;
}

Bytes bmp_start()
{
    // 18 bytes in all: "BM" and four 32-bit fields. The "BM that starts text" case shows that "BM"
    // alone does not make an image.
    Bytes bytes = bytes_of("BM");
    viewer_tests::append_le32(bytes, 70);  // file size
    viewer_tests::append_le32(bytes, 0);   // reserved
    viewer_tests::append_le32(bytes, 54);  // pixel data offset
    viewer_tests::append_le32(bytes, 40);  // BITMAPINFOHEADER's size
    return bytes;
}

// One text of 100 characters of which `controls` are control characters.
Bytes with_controls(std::size_t controls)
{
    // Control bytes go at i * 7 + 3, that is 3, 10, 17 and so on. With 5 controls they fill 3 to
    // 31 of the 100 bytes, which is 5%. Past 14 controls the index would run beyond the text.
    std::string text(100, 'x');
    for (std::size_t i = 0; i < controls; ++i)
        text[i * 7 + 3] = '\x01';
    return bytes_of(text);
}

// Little-endian 16-bit counters: zero high bytes, like UTF-16 of Latin text, but no text.
Bytes small_counters()
{
    // 64 little-endian values of i % 20 make 128 bytes. Every high byte is zero and the low bytes
    // run 1 to 19 and then 0, mostly control values. The zero-byte pattern of UTF-16 is there
    // without any text.
    Bytes bytes;
    for (unsigned i = 1; i <= 64; ++i)
        viewer_tests::append_le16(bytes, i % 20);
    return bytes;
}

// GBK (code page 936) bytes of 中文测试.
Bytes gbk_sample() { return bytes_of({0xD6, 0xD0, 0xCE, 0xC4, 0xB2, 0xE2, 0xCA, 0xD4}); }

// The image and byte_order_mark fields default to none and 0, so most cases give only the class.
// byte_order_mark is the mark's length in bytes: 3 for UTF-8 and 2 for UTF-16 in this table.
struct ClassCase {
    const char* label;
    Bytes bytes;
    std::uint64_t entry_size;  // 0: the bytes are the whole entry
    std::wstring name;
    unsigned code_page;
    ContentClass expected;
    ImageFormat image = ImageFormat::none;
    std::size_t byte_order_mark = 0;
};

TEST(ContentClassification, TableOfContents)
{
    // The paired cases show the rules. A text extension turns 5% controls into text. A .dds name
    // without the signature is classed by its bytes alone. An unfinished UTF-8 sequence at the end
    // passes only when the entry is longer than the bytes given (100 against 4). The GBK bytes are
    // code-page text only when code page 936 is passed.
    const ClassCase cases[] = {
        {"png", bytes_of({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13}), 0, L"a.bin", 1252,
         ContentClass::image, ImageFormat::png},
        {"jpeg", bytes_of({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10}), 0, L"photo", 1252, ContentClass::image,
         ImageFormat::jpeg},
        {"bmp", bmp_start(), 0, L"x.dat", 1252, ContentClass::image, ImageFormat::bmp},
        {"gif87a", bytes_of("GIF87a\x01\x00\x01\x00"), 0, L"", 1252, ContentClass::image, ImageFormat::gif},
        {"gif89a", bytes_of("GIF89a\x01\x00\x01\x00"), 0, L"", 1252, ContentClass::image, ImageFormat::gif},
        {"tiff little-endian", bytes_of({'I', 'I', 0x2A, 0, 8, 0, 0, 0}), 0, L"", 1252, ContentClass::image,
         ImageFormat::tiff},
        {"tiff big-endian", bytes_of({'M', 'M', 0, 0x2A, 0, 0, 0, 8}), 0, L"", 1252, ContentClass::image,
         ImageFormat::tiff},
        {"dds", bytes_of({'D', 'D', 'S', ' ', 124, 0, 0, 0}), 0, L"t.dds", 1252, ContentClass::image,
         ImageFormat::dds},
        {"BM that starts text", bytes_of("BMW makes cars.\n"), 0, L"note", 1252, ContentClass::utf8_text},
        {"dds extension without the signature", bytes_of("plain words\n"), 0, L"t.dds", 1252,
         ContentClass::utf8_text},
        {"ascii", bytes_of("Hello\r\nworld\n"), 0, L"readme", 1252, ContentClass::utf8_text},
        {"utf-8 chinese", bytes_of("\xE4\xB8\xAD\xE6\x96\x87 text"), 0, L"", 936, ContentClass::utf8_text},
        {"utf-8 with a mark", bytes_of("\xEF\xBB\xBFmarked"), 0, L"", 1252, ContentClass::utf8_text,
         ImageFormat::none, 3},
        {"utf-16le with a mark", utf16(L"Hi \x4E2D", false, true), 0, L"", 1252, ContentClass::utf16le_text,
         ImageFormat::none, 2},
        {"utf-16be with a mark", utf16(L"Hi \x4E2D", true, true), 0, L"", 1252, ContentClass::utf16be_text,
         ImageFormat::none, 2},
        {"utf-16le without a mark", utf16(L"Hello, world\r\n", false, false), 0, L"", 1252,
         ContentClass::utf16le_text},
        {"utf-16be without a mark", utf16(L"Hello, world\r\n", true, false), 0, L"", 1252,
         ContentClass::utf16be_text},
        {"16-bit numbers are not utf-16", small_counters(), 0, L"table.bin", 1252, ContentClass::binary},
        {"random bytes", viewer_tests::varied(4096, 3), 0, L"data.bin", 65001, ContentClass::binary},
        {"a NUL in ascii", bytes_of(std::string_view("abc\0def", 7)), 0, L"a.txt", 1252, ContentClass::binary},
        {"empty entry", Bytes{}, 0, L"empty.txt", 1252, ContentClass::empty},
        {"gbk in code page 936", gbk_sample(), 0, L"cn.txt", 936, ContentClass::code_page_text},
        {"gbk without a code page to try", gbk_sample(), 0, L"cn.txt", 65001, ContentClass::binary},
        {"utf-8 cut mid-character in a longer entry", bytes_of("ab\xE4\xB8"), 100, L"", 65001,
         ContentClass::utf8_text},
        {"the same bytes as a whole entry", bytes_of("ab\xE4\xB8"), 0, L"", 65001, ContentClass::binary},
        {"5% controls, no extension", with_controls(5), 0, L"blob", 65001, ContentClass::binary},
        {"5% controls, a text extension", with_controls(5), 0, L"notes.TXT", 65001, ContentClass::utf8_text},
        {"1% controls", with_controls(1), 0, L"blob", 65001, ContentClass::utf8_text},
    };
    for (const ClassCase& c : cases) {
        SCOPED_TRACE(c.label);
        // An entry_size of 0 stands for the whole entry, so the size passed is the byte count.
        const std::uint64_t size = c.entry_size != 0 ? c.entry_size : c.bytes.size();
        // Given the entry's first bytes, its full size, its name and a code page to try.
        const Classification got = classify_content(c.bytes, size, c.name, c.code_page);
        EXPECT_EQ(got.content, c.expected);
        EXPECT_EQ(got.image, c.image);
        EXPECT_EQ(got.byte_order_mark, c.byte_order_mark);
    }
}

TEST(ContentClassification, TextExtensionsInAnyCase)
{
    // The extension is matched in any case, and only the last one counts: "a.b.json" is json.
    EXPECT_TRUE(has_text_extension(L"Data\\Settings.INI"));
    EXPECT_TRUE(has_text_extension(L"a.b.json"));
    EXPECT_FALSE(has_text_extension(L"texture.dds"));
    // Only the last path level's extension counts, so ".txt" on a folder does not make its file
    // text. A bare "txt" with no dot has no extension at all.
    EXPECT_FALSE(has_text_extension(L"folder.txt\\file"));
    EXPECT_FALSE(has_text_extension(L"txt"));
}

}  // namespace
