#include "app/station/page_address.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace tavrix {
namespace {

bool isIpv4(const std::string& text) {
    int parts = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(text.find('.', start), text.size());
        const std::string part = text.substr(start, end - start);
        unsigned value = 0;
        const auto [stop, problem] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || part.size() > 3 || problem != std::errc{} ||
            stop != part.data() + part.size() || value > 255)
            return false;
        ++parts;
        if (end == text.size()) break;
        start = end + 1;
    }
    return parts == 4;
}

// Hex groups and colons, at most one "::", and an IPv4 tail allowed.
bool isIpv6(const std::string& text) {
    if (text.size() < 2 || text.find("::", text.find("::") + 1) != std::string::npos) return false;
    if (text.find(':') == std::string::npos) return false;
    const std::size_t lastColon = text.rfind(':');
    const std::string tail = text.substr(lastColon + 1);
    const bool ipv4Tail = tail.find('.') != std::string::npos;
    if (ipv4Tail && !isIpv4(tail)) return false;
    const std::string head = ipv4Tail ? text.substr(0, lastColon + 1) : text;
    int groups = ipv4Tail ? 2 : 0;
    std::size_t run = 0;
    for (const char c : head) {
        if (c == ':') {
            if (run > 0) ++groups;
            run = 0;
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c)) || ++run > 4) return false;
    }
    if (run > 0) ++groups;
    const bool compressed = text.find("::") != std::string::npos;
    return compressed ? groups < 8 : groups == 8;
}

bool parsePort(const std::string& text, int& port) {
    unsigned value = 0;
    const auto [stop, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || problem != std::errc{} || stop != text.data() + text.size() ||
        value > 65535)
        return false;
    port = static_cast<int>(value);
    return true;
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The host of a Host header, without its port and brackets kept off.
std::string hostOf(const std::string& header) {
    if (!header.empty() && header.front() == '[') {
        const std::size_t close = header.find(']');
        if (close == std::string::npos) return {};
        const std::string rest = header.substr(close + 1);
        int port = 0;
        if (!rest.empty() && (rest.front() != ':' || !parsePort(rest.substr(1), port))) return {};
        return header.substr(1, close - 1);
    }
    const std::size_t colon = header.find(':');
    if (colon == std::string::npos) return header;
    int port = 0;
    return parsePort(header.substr(colon + 1), port) ? header.substr(0, colon) : std::string();
}

}  // namespace

bool parsePageAddress(const std::string& text, PageAddress& address, std::string& error) {
    const std::string malformed =
        "--http takes [ADDRESS:]PORT (8080, 127.0.0.1:8080, [::1]:8080), not '" + text + "'";
    PageAddress parsed;
    std::string portText = text;
    if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
        std::string host = text.substr(0, colon);
        portText = text.substr(colon + 1);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
            host = host.substr(1, host.size() - 2);
            if (!isIpv6(host)) {
                error = malformed;
                return false;
            }
        } else if (lowered(host) == "localhost") {
            host = "127.0.0.1";
        } else if (!isIpv4(host)) {
            error = malformed;
            return false;
        }
        parsed.host = host;
    }
    if (!parsePort(portText, parsed.port)) {
        error = malformed;
        return false;
    }
    address = parsed;
    return true;
}

bool pageHostAllowed(const std::string& hostHeader, const PageAddress& listening) {
    const std::string host = lowered(hostOf(hostHeader));
    if (host.empty()) return false;
    return host == "localhost" || isIpv4(host) || isIpv6(host) || host == lowered(listening.host);
}

std::string pageAuthority(const PageAddress& address) {
    const bool ipv6 = address.host.find(':') != std::string::npos;
    return (ipv6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

}  // namespace tavrix
