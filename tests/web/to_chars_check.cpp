// Holds the shortest-form formatting of doubles that the WebAssembly build
// gives std::to_chars (web/src/compat.h) to the native C++ library's own
// std::to_chars, in the general, fixed and scientific forms: powers of ten
// and of two, the limits, numbers as documents hold them (few decimals), and
// random bit patterns. Prints the first differences; exits 1 when any.
//
// Usage: to_chars_check [COUNT]   (random cases of each kind, default 200000)
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../../web/src/compat.h"

namespace {

long failures = 0;
long cases = 0;

void check(double v) {
    const std::chars_format forms[] = {std::chars_format::general, std::chars_format::fixed,
                                       std::chars_format::scientific};
    for (int form = 0; form < 3; form++) {
        char want[400];
        char got[400];
        const auto w = form == 0 ? std::to_chars(want, want + sizeof want, v)
                                 : std::to_chars(want, want + sizeof want, v, forms[form]);
        const auto g = qx2wk1_compat::format_double(got, got + sizeof got, v, form);
        cases++;
        const std::string a(want, w.ptr), b(got, g.ptr);
        if (a != b && failures++ < 10)
            std::printf("form %d, %.17g: the library gives '%s', compat.h '%s'\n", form, v, a.c_str(),
                        b.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const long count = argc > 1 ? std::atol(argv[1]) : 200000;
    std::vector<double> fixed = {0.0,
                                 -0.0,
                                 1,
                                 -1,
                                 0.1,
                                 0.3,
                                 2.5,
                                 12.5,
                                 100000.5,
                                 1234567.0,
                                 9007199254740993.0,
                                 std::numeric_limits<double>::max(),
                                 std::numeric_limits<double>::min(),
                                 std::numeric_limits<double>::denorm_min(),
                                 std::numeric_limits<double>::epsilon()};
    for (int e = -30; e <= 30; e++) fixed.push_back(std::pow(10.0, e));
    for (int e = -80; e <= 80; e++) fixed.push_back(std::ldexp(1.0, e));
    fixed.push_back(std::numeric_limits<double>::infinity());
    for (double v : fixed) {
        check(v);
        check(-v);
    }
    std::mt19937_64 random(20240101);
    for (long i = 0; i < count; i++) {
        const uint64_t bits = random();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v)) check(v);
        // Figures with a few decimals, and amounts in cents.
        const double figure =
            static_cast<double>(random() % 100000000) / static_cast<double>(1u << (random() % 20));
        check(figure);
        check(std::round(figure * 100) / 100);
        check(static_cast<double>(static_cast<int64_t>(random() % 2000000) - 1000000) / 1000);
    }
    std::printf("to_chars_check: %ld cases, %ld differ\n", cases, failures);
    return failures == 0 ? 0 : 1;
}
