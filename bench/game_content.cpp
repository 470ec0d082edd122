// Content generators for the benchmark packages.
#include "game_content.h"

#include <cstdio>
#include <cstring>

namespace bench {

namespace {

// Words are made of syllables, so the vocabulary looks like a game's identifiers.
std::string make_word(Random& random)
{
    static const char* const syllables[] = {"ka", "ri", "mon", "tel", "ar", "os", "vin", "da", "el",
                                            "gor", "un", "sha", "ly", "bre", "th", "ix", "qua", "zen"};
    std::string word;
    // A word is one to three syllables, since below(3) yields 0 to 2; the same word can come out
    // more than once.
    size_t count = 1 + random.below(3);
    for (size_t i = 0; i < count; ++i)
        word += syllables[random.below(sizeof syllables / sizeof syllables[0])];
    return word;
}

// Each instance draws its own 600-word vocabulary from the shared generator when it is
// constructed, so every text file made through make_content gets a fresh vocabulary, and those
// words depend on every draw made before.
class TextMaker {
public:
    explicit TextMaker(Random& random) : random_(random)
    {
        for (int i = 0; i < 600; ++i)
            words_.push_back(make_word(random_));
    }

    std::vector<uint8_t> make(size_t size)
    {
        std::string text;
        // The extra room takes the last line, which can run past size before the resize below cuts
        // the text back.
        text.reserve(size + 256);
        // The style is drawn once per call, so one file is all markup, all script or all dialogue
        // lines.
        size_t style = random_.below(3);
        while (text.size() < size) {
            if (style == 0)
                markup_line(text);
            else if (style == 1)
                script_line(text);
            else
                dialogue_line(text);
        }
        // Cuts the final line mid-way to give exactly size bytes; with size zero the loop never
        // runs and the result is empty.
        text.resize(size);
        return std::vector<uint8_t>(text.begin(), text.end());
    }

private:
    // Frequent words far more often than rare ones, as in real text.
    const std::string& word()
    {
        double u = random_.unit();
        // Cubing u crowds the indices towards the front: u = 0.5 gives 0.125 × 600 = 75, so half
        // of all draws land on the first 75 words; since u stays below 1, the index stays below
        // 600.
        return words_[static_cast<size_t>(u * u * u * static_cast<double>(words_.size()))];
    }

    void markup_line(std::string& text)
    {
        char numbers[96];
        std::snprintf(numbers, sizeof numbers, "\" x=\"%u\" y=\"%u\" level=\"%u\"",
                      static_cast<unsigned>(random_.below(4096)), static_cast<unsigned>(random_.below(4096)),
                      static_cast<unsigned>(random_.below(60)));
        text += "  <entity name=\"" + word() + "_" + word() + "\" type=\"" + word() + numbers + " />\n";
    }

    void script_line(std::string& text)
    {
        char number[32];
        std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(random_.below(1000)));
        switch (random_.below(4)) {
        case 0: text += "function " + word() + "_" + word() + "(self, " + word() + ")\n"; break;
        case 1: text += "    local " + word() + " = self." + word() + " + " + number + "\n"; break;
        case 2: text += "    if " + word() + " then return " + word() + "." + word() + " end\n"; break;
        default: text += "end\n\n"; break;
        }
    }

    void dialogue_line(std::string& text)
    {
        text += "[" + word() + "] ";
        size_t count = 5 + random_.below(9);
        for (size_t i = 0; i < count; ++i)
            text += word() + (i + 1 < count ? " " : ".\n");
    }

    Random& random_;
    std::vector<std::string> words_;
};

// Writes little-endian whatever the host's byte order; the caller keeps at + 4 within out.
void put_le32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// Vertex records of a mesh: positions that wander smoothly, quantised normals, texture
// coordinates, a bone index and weight. The low bits of the floats are noise, the rest repeats.
std::vector<uint8_t> make_structured(size_t size, Random& random)
{
    constexpr size_t kRecord = 32;
    // One record of slack lets the last record be written whole when size is not a multiple of 32:
    // for size 40, records start at 0 and 32 and the second ends at byte 63, inside the 72
    // allocated; resize then drops the excess.
    std::vector<uint8_t> out(size + kRecord, 0);
    float position[3] = {0, 0, 0};
    uint32_t bone = 0;
    for (size_t at = 0; at < size; at += kRecord) {
        for (size_t axis = 0; axis < 3; ++axis) {
            // Quantised to 1/256 as an exporter would: the lowest mantissa bits stay zero.
            position[axis] += static_cast<float>(static_cast<int>(random.below(129)) - 64) / 256.0f;
            uint32_t bits = 0;
            std::memcpy(&bits, &position[axis], 4);
            put_le32(out, at + 4 * axis, bits);
        }
        // Three normal bytes in 120 to 135, with byte 15 left zero as padding.
        for (size_t axis = 0; axis < 3; ++axis)
            out[at + 12 + axis] = static_cast<uint8_t>(120 + random.below(16));
        out[at + 15] = 0;
        uint32_t vertex = static_cast<uint32_t>(at / kRecord);
        // Texture coordinates: the vertex number modulo 64 (here) and divided by 64 (next line) in
        // the upper bits, six random bits below, so neighbouring records share most bytes.
        put_le32(out, at + 16, (vertex % 64) << 10 | static_cast<uint32_t>(random.below(64)));
        put_le32(out, at + 20, (vertex / 64 % 64) << 10 | static_cast<uint32_t>(random.below(64)));
        // The bone changes on about one vertex in 16, so bone indices come in runs.
        if (random.below(16) == 0)
            bone = static_cast<uint32_t>(random.below(64));
        put_le32(out, at + 24, bone);
        // 0x3F800000 is the IEEE 754 pattern of 1.0f; taking up to 255 off the low mantissa bits
        // gives weights just under 1.
        put_le32(out, at + 28, 0x3F800000u - static_cast<uint32_t>(random.below(256)));
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> make_incompressible(size_t size, Random& random)
{
    // Eight bytes of slack let the last 64-bit write land whole when size is not a multiple of 8.
    std::vector<uint8_t> out(size + 8);
    for (size_t at = 0; at < size; at += 8) {
        uint64_t value = random.next();
        std::memcpy(out.data() + at, &value, 8);
    }
    out.resize(size);
    return out;
}

}  // namespace

const char* extension_of(ContentKind kind, Random& random)
{
    static const char* const text[] = {".xml", ".lua", ".txt", ".cfg"};
    static const char* const structured[] = {".mdl", ".anim", ".map", ".nav"};
    static const char* const incompressible[] = {".ogg", ".dds", ".png", ".bik"};
    // Drawn before the switch, so every call uses one draw whatever the kind; .bin is reached only
    // for a value outside the three kinds.
    size_t pick = random.below(4);
    switch (kind) {
    case ContentKind::text: return text[pick];
    case ContentKind::structured: return structured[pick];
    case ContentKind::incompressible: return incompressible[pick];
    }
    return ".bin";
}

std::vector<uint8_t> make_content(ContentKind kind, size_t size, Random& random)
{
    switch (kind) {
    case ContentKind::text: {
        TextMaker maker(random);
        return maker.make(size);
    }
    case ContentKind::structured:
        return make_structured(size, random);
    case ContentKind::incompressible:
        return make_incompressible(size, random);
    }
    return {};
}

}  // namespace bench
