#pragma once
// The names of the program's own temporary files (copies being written,
// the report being written): "~vtn-", sixteen hexadecimal digits drawn at
// random, eight more that check them, ".partial", in lower case. A name of
// this form that the program did not make would have to be forged: the
// check digits are a keyed digest of the random ones, so no user's file,
// however alike, and no source copied into the mirror under its own name
// is taken for a leftover by accident.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace veltrane {

inline constexpr std::string_view kTempPrefix = "~vtn-";
inline constexpr std::string_view kTempSuffix = ".partial";

namespace temporary_name_detail {

inline std::uint32_t Check(std::string_view digits) {
  // FNV-1a over a key and the digits: not a secret, a mark no one writes
  // without meaning to.
  std::uint32_t hash = 2166136261u;
  for (const char c : std::string_view("veltrane temporary\n")) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  for (const char c : digits) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

inline bool IsLowerHex(std::string_view text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace temporary_name_detail

// The temporary name for the random value `nonce`.
inline std::string TemporaryName(std::uint64_t nonce) {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(nonce));
  char check[9];
  std::snprintf(check, sizeof check, "%08lx",
                static_cast<unsigned long>(temporary_name_detail::Check(digits)));
  return std::string(kTempPrefix) + digits + check + std::string(kTempSuffix);
}

// True only for a name TemporaryName can give, letter case included.
inline bool IsOwnTemporaryName(std::string_view name) {
  constexpr std::size_t kLength = kTempPrefix.size() + 24 + kTempSuffix.size();
  if (name.size() != kLength || name.substr(0, kTempPrefix.size()) != kTempPrefix ||
      name.substr(kLength - kTempSuffix.size()) != kTempSuffix) {
    return false;
  }
  const std::string_view digits = name.substr(kTempPrefix.size(), 16);
  const std::string_view check = name.substr(kTempPrefix.size() + 16, 8);
  if (!temporary_name_detail::IsLowerHex(digits) || !temporary_name_detail::IsLowerHex(check)) {
    return false;
  }
  char expected[9];
  std::snprintf(expected, sizeof expected, "%08lx",
                static_cast<unsigned long>(temporary_name_detail::Check(digits)));
  return check == expected;
}

}  // namespace veltrane
