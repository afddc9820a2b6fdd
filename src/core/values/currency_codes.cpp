/*
 * Holds a fixed, ascending table of currency codes and serves it in two ways: as a list of strings
 * and as a membership test. Both read the same array, so adding or removing a code changes both,
 * and the declared array size has to change with it.
 */
#include "core/values/currency_codes.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace sleevebox::CurrencyCodes {

namespace {

// Common, non-deprecated ISO 4217 codes (157), ascending. Frozen on purpose:
// the list must not move with the installed ICU.
constexpr std::array<std::string_view, 157> codes = {
    "AED",
    "AFN",
    "ALL",
    "AMD",
    "ANG",
    "AOA",
    "ARS",
    "AUD",
    "AWG",
    "AZN",
    "BAM",
    "BBD",
    "BDT",
    "BGN",
    "BHD",
    "BIF",
    "BMD",
    "BND",
    "BOB",
    "BRL",
    "BSD",
    "BTN",
    "BWP",
    "BYN",
    "BZD",
    "CAD",
    "CDF",
    "CHF",
    "CLP",
    "CNY",
    "COP",
    "CRC",
    "CUC",
    "CUP",
    "CVE",
    "CZK",
    "DJF",
    "DKK",
    "DOP",
    "DZD",
    "EGP",
    "ERN",
    "ETB",
    "EUR",
    "FJD",
    "FKP",
    "GBP",
    "GEL",
    "GHS",
    "GIP",
    "GMD",
    "GNF",
    "GTQ",
    "GYD",
    "HKD",
    "HNL",
    "HRK",
    "HTG",
    "HUF",
    "IDR",
    "ILS",
    "INR",
    "IQD",
    "IRR",
    "ISK",
    "JMD",
    "JOD",
    "JPY",
    "KES",
    "KGS",
    "KHR",
    "KMF",
    "KPW",
    "KRW",
    "KWD",
    "KYD",
    "KZT",
    "LAK",
    "LBP",
    "LKR",
    "LRD",
    "LSL",
    "LYD",
    "MAD",
    "MDL",
    "MGA",
    "MKD",
    "MMK",
    "MNT",
    "MOP",
    "MRU",
    "MUR",
    "MVR",
    "MWK",
    "MXN",
    "MYR",
    "MZN",
    "NAD",
    "NGN",
    "NIO",
    "NOK",
    "NPR",
    "NZD",
    "OMR",
    "PAB",
    "PEN",
    "PGK",
    "PHP",
    "PKR",
    "PLN",
    "PYG",
    "QAR",
    "RON",
    "RSD",
    "RUB",
    "RWF",
    "SAR",
    "SBD",
    "SCR",
    "SDG",
    "SEK",
    "SGD",
    "SHP",
    "SLE",
    "SLL",
    "SOS",
    "SRD",
    "SSP",
    "STN",
    "SYP",
    "SZL",
    "THB",
    "TJS",
    "TMT",
    "TND",
    "TOP",
    "TRY",
    "TTD",
    "TWD",
    "TZS",
    "UAH",
    "UGX",
    "USD",
    "UYU",
    "UZS",
    "VEF",
    "VES",
    "VND",
    "VUV",
    "WST",
    "XAF",
    "XCD",
    "XOF",
    "XPF",
    "YER",
    "ZAR",
    "ZMW",
};

// The binary search in isCommon needs ascending order, so a code inserted at the wrong place stops
// the build instead of being missed at run time. Equal neighbours would still pass this check.
static_assert(std::is_sorted(codes.begin(), codes.end()));

} // namespace

const QStringList &common()
{
    // The list is built on the first call and kept for the life of the program, so the returned
    // reference stays valid; C++ makes this initialisation thread-safe.
    static const QStringList list = [] {
        QStringList result;
        result.reserve(qsizetype(codes.size()));
        for (std::string_view code : codes)
            result.append(QString::fromLatin1(code.data(), qsizetype(code.size())));
        return result;
    }();
    return list;
}

bool isCommon(QStringView code)
{
    if (code.size() != 3)
        return false;
    char ascii[3];
    for (int i = 0; i < 3; ++i) {
        const char16_t c = code[i].unicode();
        // The range is tested before the cast to char, which would otherwise cut off the high
        // byte: U+0145 would turn into 0x45, the letter E, and a text of foreign letters could
        // match EUR.
        if (c < u'A' || c > u'Z')
            return false;
        ascii[i] = char(c);
    }
    // The array has no terminating zero, so the view is given its length of 3.
    return std::binary_search(codes.begin(), codes.end(), std::string_view(ascii, 3));
}

} // namespace sleevebox::CurrencyCodes
