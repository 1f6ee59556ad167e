// Names compared as Windows' file systems compare them: each UTF-16 unit through its simple
// capital (the table made from Unicode's data by scripts/make_name_case_table.pl). Where the
// table folds more than a system may (a variant letter such as the micro sign, final sigma,
// dotless i or long s, or a title-case letter, whose capital's small letter is another one),
// the names are called one: the import refuses such a save with its sentence, it never lets
// one file replace another.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "launcher/app/text.h"
#include "launcher/saves/save_names.h"

namespace gm3::launcher {
namespace {

struct CapitalOf {
  char16_t unit, capital;
};
constexpr CapitalOf kCapitals[] = {
#include "launcher/saves/name_case_table.inc"
};

char16_t capital(char16_t c) {
  const auto* at = std::lower_bound(std::begin(kCapitals), std::end(kCapitals), c,
                                    [](const CapitalOf& e, char16_t u) { return e.unit < u; });
  return at != std::end(kCapitals) && at->unit == c ? at->capital : c;
}

}  // namespace

bool same_stored_name(const char* a, const char* b) {
  char16_t wa[64], wb[64];
  if (!utf8_to_wide(wa, 64, a) || !utf8_to_wide(wb, 64, b)) return std::strcmp(a, b) == 0;
  size_t i = 0;
  for (; wa[i] && wb[i]; ++i) {
    if (capital(wa[i]) != capital(wb[i])) return false;
  }
  return wa[i] == wb[i];
}

}  // namespace gm3::launcher
