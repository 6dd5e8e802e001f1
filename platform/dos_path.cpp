#include "platform/dos_path.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "common/cp437.h"

namespace qb {

bool IsDosSeparator(char c) {
  return c == '\\' || c == '/';
}

uint8_t DosUpper(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 'A');
  switch (c) {
    case 0x81:
      return 0x9A;  // u umlaut
    case 0x84:
      return 0x8E;  // a umlaut
    case 0x94:
      return 0x99;  // o umlaut
    case 0x82:
      return 0x90;  // e acute
    case 0x86:
      return 0x8F;  // a ring
    case 0x91:
      return 0x92;  // ae
    case 0x87:
      return 0x80;  // c cedilla
    case 0xA4:
      return 0xA5;  // n tilde
    default:
      return c;
  }
}

bool DosNameEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (DosUpper(static_cast<uint8_t>(a[i])) != DosUpper(static_cast<uint8_t>(b[i]))) return false;
  return true;
}

bool HostNameMatches(std::string_view hostName, std::string_view dosName) {
  return DosNameEqual(FromUtf8(hostName), dosName) || DosNameEqual(hostName, dosName);
}

namespace {

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
}

std::string Backslashed(std::string_view host) {
  std::string r = FromUtf8(host);
  std::replace(r.begin(), r.end(), '/', '\\');
  return r;
}

}  // namespace

std::string HostNameOf(std::string_view cp) {
  return IsAscii(cp) ? std::string(cp) : ToUtf8(cp);
}

std::string HostJoin(const std::string& dir, std::string_view name) {
  std::string r = dir;
  if (r.empty() || r.back() != '/') r += '/';
  r += name;
  return r;
}

std::string NormalizeHost(std::string_view p) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view c = p.substr(i, j - i);
    if (c == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!c.empty() && c != ".") {
      parts.push_back(c);
    }
    i = j + 1;
  }
  std::string r;
  for (auto c : parts) {
    r += '/';
    r += c;
  }
  return r.empty() ? "/" : r;
}

std::string HostParent(const std::string& host) {
  const size_t k = host.rfind('/');
  if (k == std::string::npos || k == 0) return "/";
  return host.substr(0, k);
}

std::string HostAbsolute(std::string_view p, std::string_view cwd) {
  if (!p.empty() && p[0] == '/') return NormalizeHost(p);
  return NormalizeHost(std::string(cwd) + "/" + std::string(p));
}

TranslatedPath TranslateDosPath(std::string_view p, const HostTree& tree) {
  TranslatedPath r;
  if (p.empty()) {
    r.error = 2;
    return r;
  }
  size_t i = 0;
  std::string host;
  if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])));
    i = 2;
    host = tree.driveDir(letter).value_or("/");
    if (i >= p.size() || !IsDosSeparator(p[i])) {
      // "X:NAME": relative to the current directory when it lies on drive X.
      const std::string cur = tree.currentDos();
      if (cur.size() >= 2 && cur[1] == ':' && cur[0] == letter) host = tree.currentHost();
    }
  } else if (IsDosSeparator(p[0])) {
    host = "/";
  } else {
    host = tree.currentHost();
  }
  std::vector<std::string_view> comps;
  while (i < p.size()) {
    size_t j = i;
    while (j < p.size() && !IsDosSeparator(p[j])) ++j;
    std::string_view c = p.substr(i, j - i);
    if (!c.empty() && c != ".") comps.push_back(c);
    i = j + 1;
  }
  for (size_t k = 0; k < comps.size(); ++k) {
    if (comps[k] == "..") {
      host = HostParent(host);
      continue;
    }
    auto found = tree.lookup(host, comps[k], r.error);
    if (r.error) return r;
    if (!found) {
      if (k + 1 < comps.size()) {
        r.error = 3;
        return r;
      }
      r.host = HostJoin(host, HostNameOf(comps[k]));
      r.lastMissing = true;
      return r;
    }
    host = HostJoin(host, *found);
  }
  r.host = host;
  return r;
}

std::string DosFormOfHost(std::string_view hostAbs, const HostTree& tree) {
  const std::string host = NormalizeHost(hostAbs);
  char bestLetter = 0;
  size_t bestLen = 0;
  std::string bestRest;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    auto dir = tree.driveDir(letter);
    if (!dir) continue;
    std::string cands[2] = {*dir, {}};
    if (tree.realDir)
      if (auto real = tree.realDir(*dir)) cands[1] = *real;
    for (const std::string& c : cands) {
      if (c.empty()) continue;
      std::string rest;
      if (c == "/") {
        rest = host.substr(1);
      } else if (host == c) {
        rest.clear();
      } else if (host.size() > c.size() && host.compare(0, c.size(), c) == 0 &&
                 host[c.size()] == '/') {
        rest = host.substr(c.size() + 1);
      } else {
        continue;
      }
      if (!bestLetter || c.size() > bestLen) {
        bestLetter = letter;
        bestLen = c.size();
        bestRest = rest;
      }
    }
  }
  if (bestLetter) return std::string(1, bestLetter) + ":\\" + Backslashed(bestRest);
  for (char letter = 'C'; letter <= 'Z'; ++letter)
    if (!tree.driveDir(letter)) return std::string(1, letter) + ":" + Backslashed(host);
  return Backslashed(host);
}

SharingClaims ClaimsOfOpen(uint8_t access, uint8_t share, bool readOnlyFile) {
  SharingClaims c;
  if (share == 0 && access == 0 && readOnlyFile) share = 2;  // compatibility read: deny write
  if (share == 0) {
    c.claims = 1u << kShareCompat;
    c.opposing = (1u << kShareAccessRead) | (1u << kShareAccessWrite);  // every sharing open
    return c;
  }
  const bool reads = access != 1, writes = access != 0;
  const bool denyRead = share == 1 || share == 3, denyWrite = share == 1 || share == 2;
  if (reads) c.claims |= 1u << kShareAccessRead, c.opposing |= 1u << kShareDenyRead;
  if (writes) c.claims |= 1u << kShareAccessWrite, c.opposing |= 1u << kShareDenyWrite;
  if (denyRead) c.claims |= 1u << kShareDenyRead, c.opposing |= 1u << kShareAccessRead;
  if (denyWrite) c.claims |= 1u << kShareDenyWrite, c.opposing |= 1u << kShareAccessWrite;
  c.opposing |= 1u << kShareCompat;
  return c;
}

}  // namespace qb
