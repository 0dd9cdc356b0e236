// The benchmarks' data: alternating stretches of text and binary records,
// made up from a fixed seed, so every run and every machine decodes the
// same bytes. It compresses to about 43 %, like an ordinary program file.
#pragma once

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace bench {

const size_t MIXED_SIZE = 32u << 20;

// Alternating stretches of text (words drawn unevenly from a made-up
// vocabulary, in lines) and binary records (counters, small values and
// noise), in the proportions of an ordinary installer's content.
inline std::vector<unsigned char> mixed_data()
{
    std::mt19937 random(2026);
    const char* syllables[] = {"ka", "ne", "ri", "so", "tu", "ma", "lo", "vi", "en", "da",
                               "ar", "ol", "sh", "th", "in", "qu", "be", "ze", "po", "ly"};
    std::vector<std::string> words;
    for (int i = 0; i < 3000; ++i) {
        std::string w;
        for (int n = 1 + static_cast<int>(random() % 4); n > 0; --n)
            w += syllables[random() % 20];
        words.push_back(w);
    }
    std::vector<unsigned char> out;
    out.reserve(MIXED_SIZE);
    uint32_t counter = 0;
    while (out.size() < MIXED_SIZE) {
        size_t stretch = 64 * 1024 + random() % (192 * 1024);
        size_t end = std::min(MIXED_SIZE, out.size() + stretch);
        if (random() % 2) {
            size_t line = 0;
            while (out.size() < end) {
                // Uneven: low word numbers far more often.
                double u = std::uniform_real_distribution<double>(0, 1)(random);
                const std::string& w = words[static_cast<size_t>(u * u * u * words.size())];
                out.insert(out.end(), w.begin(), w.end());
                line += w.size() + 1;
                out.push_back(line > 70 ? '\n' : ' ');
                if (line > 70)
                    line = 0;
            }
        } else {
            while (out.size() < end) {
                unsigned char record[16];
                ++counter;
                memcpy(record, &counter, 4);
                uint32_t small = random() % 64;
                memcpy(record + 4, &small, 4);
                for (int i = 8; i < 16; ++i)
                    record[i] = (i < 12) ? static_cast<unsigned char>(random()) : 0;
                out.insert(out.end(), record, record + 16);
            }
        }
        out.resize(end);
    }
    return out;
}

}  // namespace bench
