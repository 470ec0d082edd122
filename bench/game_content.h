// Made-up game data for the benchmark: reproducible from a seed, with the mix of
// compressibility a real package has.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// A small fast generator (splitmix64): the same seed gives the same packages everywhere.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, bound).
    uint64_t below(uint64_t bound) { return next() % bound; }
    // Uniform in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

private:
    uint64_t state_;
};

enum class ContentKind {
    text,            // scripts, configuration, dialogue: deflates 3-5x
    structured,      // meshes, animations, maps: deflates 1.5-2x
    incompressible,  // already-compressed sound and textures: kept in stored blocks
};

const char* extension_of(ContentKind kind, Random& random);

// `size` bytes of content of the given kind.
std::vector<uint8_t> make_content(ContentKind kind, size_t size, Random& random);

}  // namespace bench
