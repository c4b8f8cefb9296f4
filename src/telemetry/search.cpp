#include "telemetry/search.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace tavolix {

namespace {

constexpr size_t kBlock = kSearchBlockSize;
constexpr size_t npos = static_cast<size_t>(-1);

// First occurrence of pat in hay. memchr on the first byte is vectorised by
// the C library and the tags' first bytes are rare in compressed video.
size_t FindIn(const unsigned char* hay, size_t n, const unsigned char* pat, size_t len) {
    if (len == 0 || n < len) {
        return npos;
    }
    if (len > 32) {
        std::boyer_moore_horspool_searcher searcher(pat, pat + len);
        const unsigned char* it = std::search(hay, hay + n, searcher);
        return it == hay + n ? npos : static_cast<size_t>(it - hay);
    }
    const size_t last = n - len; // last possible start
    size_t i = 0;
    while (i <= last) {
        const void* hit = std::memchr(hay + i, pat[0], last - i + 1);
        if (hit == nullptr) {
            return npos;
        }
        size_t k = static_cast<size_t>(static_cast<const unsigned char*>(hit) - hay);
        if (std::memcmp(hay + k + 1, pat + 1, len - 1) == 0) {
            return k;
        }
        i = k + 1;
    }
    return npos;
}

unsigned char LowerAscii(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

} // namespace

int64_t SearchStream(const FileStream& stream, const void* pattern, int64_t startPos,
                     int64_t patternLength, bool caseSensitive) {
    if (startPos < 0) {
        startPos = 0;
    }
    if (patternLength <= 0 || pattern == nullptr) {
        return -1;
    }
    const int64_t size = stream.Size();
    if (size - startPos < patternLength) {
        return -1;
    }
    const size_t len = static_cast<size_t>(patternLength);
    std::vector<unsigned char> pat(static_cast<const unsigned char*>(pattern),
                                   static_cast<const unsigned char*>(pattern) + len);
    if (!caseSensitive) {
        std::transform(pat.begin(), pat.end(), pat.begin(), LowerAscii);
    }
    // A block keeps len - 1 bytes of overlap with the next one, so a pattern
    // split between two reads is still found at its true offset.
    std::vector<unsigned char> buf(kBlock + len - 1);
    int64_t pos = startPos;
    for (;;) {
        size_t n = stream.ReadAt(pos, buf.data(), buf.size());
        if (n < len) {
            return -1;
        }
        if (!caseSensitive) {
            std::transform(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n), buf.begin(),
                           LowerAscii);
        }
        size_t k = FindIn(buf.data(), n, pat.data(), len);
        if (k != npos) {
            return pos + static_cast<int64_t>(k);
        }
        if (n < buf.size()) {
            return -1;
        }
        pos += static_cast<int64_t>(n - (len - 1));
    }
}

int64_t SearchStream(const FileStream& stream, std::string_view pattern, int64_t startPos,
                     bool caseSensitive) {
    return SearchStream(stream, pattern.data(), startPos, static_cast<int64_t>(pattern.size()),
                        caseSensitive);
}

StreamSearcher::StreamSearcher(const FileStream& stream, std::string_view pattern)
    : stream_(stream), pattern_(pattern.begin(), pattern.end()) {
    if (!pattern_.empty()) {
        buf_.resize(kBlock + pattern_.size() - 1);
    }
}

int64_t StreamSearcher::Find(int64_t startPos) {
    const size_t len = pattern_.size();
    if (len == 0) {
        return -1;
    }
    int64_t pos = std::max<int64_t>(0, startPos);
    for (;;) {
        if (!haveBlock_ || pos < bufPos_ || pos >= bufPos_ + static_cast<int64_t>(bufLen_)) {
            bufLen_ = stream_.ReadAt(pos, buf_.data(), buf_.size());
            bufPos_ = pos;
            haveBlock_ = true;
        }
        const size_t from = static_cast<size_t>(pos - bufPos_);
        size_t k = FindIn(buf_.data() + from, bufLen_ - from, pattern_.data(), len);
        if (k != npos) {
            return bufPos_ + static_cast<int64_t>(from + k);
        }
        if (bufLen_ < buf_.size()) {
            return -1; // the block reached the end of the file
        }
        // Go on from the first start not yet tried in this block.
        pos = std::max(pos, bufPos_ + static_cast<int64_t>(bufLen_ - (len - 1)));
        haveBlock_ = false;
    }
}

std::vector<AnchoredTagResult> SearchAnchoredTags(const FileStream& stream,
                                                  std::span<const AnchoredTag> tags) {
    struct State {
        int64_t anchor = -1;
        int64_t firstTarget = -1;
        int64_t targetAfterAnchor = -1;
    };
    size_t maxLen = 1;
    for (const auto& t : tags) {
        if (t.anchor.empty() || t.target.empty() || t.anchor.size() > 64 || t.target.size() > 64) {
            throw std::invalid_argument("SearchAnchoredTags: tags must be 1 to 64 bytes");
        }
        maxLen = std::max({maxLen, t.anchor.size(), t.target.size()});
    }
    std::vector<State> st(tags.size());
    auto settled = [&](size_t i) { return st[i].anchor >= 0 && st[i].targetAfterAnchor >= 0; };
    auto find = [](const unsigned char* data, size_t n, std::string_view p) {
        return FindIn(data, n, reinterpret_cast<const unsigned char*>(p.data()), p.size());
    };
    // When every tag starts with the same byte (the telemetry tags all start
    // with 'g'), one scan for that byte serves them all, in file order.
    bool oneFirstByte = true;
    for (const auto& t : tags) {
        oneFirstByte =
            oneFirstByte && t.anchor[0] == tags[0].anchor[0] && t.target[0] == tags[0].anchor[0];
    }
    auto matches = [](const unsigned char* at, size_t avail, std::string_view p) {
        return avail >= p.size() && std::memcmp(at, p.data(), p.size()) == 0;
    };

    std::vector<unsigned char> buf(kBlock + maxLen - 1);
    int64_t pos = 0;
    for (;;) {
        const size_t n = stream.ReadAt(pos, buf.data(), buf.size());
        bool allSettled = true;
        if (oneFirstByte && !tags.empty()) {
            const auto first = static_cast<unsigned char>(tags[0].anchor[0]);
            const unsigned char* p = buf.data();
            const unsigned char* end = buf.data() + n;
            while (p < end) {
                p = static_cast<const unsigned char*>(
                    std::memchr(p, first, static_cast<size_t>(end - p)));
                if (p == nullptr) {
                    break;
                }
                const size_t avail = static_cast<size_t>(end - p);
                const int64_t q = pos + (p - buf.data());
                for (size_t i = 0; i < tags.size(); ++i) {
                    State& s = st[i];
                    if (s.anchor < 0 && matches(p, avail, tags[i].anchor)) {
                        s.anchor = q;
                    }
                    if (matches(p, avail, tags[i].target)) {
                        if (s.firstTarget < 0) {
                            s.firstTarget = q;
                        }
                        if (s.anchor >= 0 && q >= s.anchor && s.targetAfterAnchor < 0) {
                            s.targetAfterAnchor = q;
                        }
                    }
                }
                ++p;
            }
            for (size_t i = 0; i < tags.size(); ++i) {
                allSettled = allSettled && settled(i);
            }
        } else {
            for (size_t i = 0; i < tags.size(); ++i) {
                State& s = st[i];
                if (settled(i)) {
                    continue;
                }
                if (s.anchor < 0) {
                    size_t k = find(buf.data(), n, tags[i].anchor);
                    if (k != npos) {
                        s.anchor = pos + static_cast<int64_t>(k);
                    }
                }
                if (s.firstTarget < 0) {
                    size_t k = find(buf.data(), n, tags[i].target);
                    if (k != npos) {
                        s.firstTarget = pos + static_cast<int64_t>(k);
                    }
                }
                if (s.anchor >= 0) {
                    if (s.firstTarget >= s.anchor) {
                        s.targetAfterAnchor = s.firstTarget;
                    } else {
                        const size_t from =
                            static_cast<size_t>(std::max<int64_t>(0, s.anchor - pos));
                        if (from < n) {
                            size_t k = find(buf.data() + from, n - from, tags[i].target);
                            if (k != npos) {
                                s.targetAfterAnchor = pos + static_cast<int64_t>(from + k);
                            }
                        }
                    }
                }
                allSettled = allSettled && settled(i);
            }
        }
        if (allSettled || n < buf.size()) {
            break;
        }
        pos += static_cast<int64_t>(n - (maxLen - 1));
    }
    std::vector<AnchoredTagResult> out(tags.size());
    for (size_t i = 0; i < tags.size(); ++i) {
        out[i].anchor = st[i].anchor;
        out[i].target = st[i].anchor >= 0 ? st[i].targetAfterAnchor : st[i].firstTarget;
    }
    return out;
}

} // namespace tavolix
