// Case without a locale: only the 26 ASCII letters have two cases here. Names, code page names
// and the package's extension are compared this way on every host, and a unit outside ASCII (a
// byte of a code page, a UTF-16 unit) is never changed, so a multi-byte character stays whole.
#pragma once

#include <cstddef>
#include <string_view>
#include <type_traits>

namespace vondrel {

// `c` with an ASCII capital made small; any other unit as it is. Unit: char, unsigned char or
// wchar_t.
template <typename Unit>
constexpr Unit ascii_lower(Unit c)
{
    return c >= Unit('A') && c <= Unit('Z') ? static_cast<Unit>(c - Unit('A') + Unit('a')) : c;
}

// Whether `a` and `b` are the same text once ASCII capitals are made small.
template <typename Unit>
constexpr bool equal_ignoring_ascii_case(std::basic_string_view<Unit> a,
                                         std::type_identity_t<std::basic_string_view<Unit>> b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}

}  // namespace vondrel
