#include "telemetry/search.h"

#include "telemetry/tag_scan.h"

#include <algorithm>
#include <array>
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
    const std::array<ByteRange, 1> whole{ByteRange{0, stream.Size()}};
    return SearchAnchoredTagsIn(stream, tags, whole);
}

std::vector<AnchoredTagResult> SearchAnchoredTagsIn(const FileStream& stream,
                                                    std::span<const AnchoredTag> tags,
                                                    std::span<const ByteRange> ranges) {
    if (tags.size() > kMaxScanTags / 2) {
        throw std::invalid_argument("SearchAnchoredTags: at most 16 pairs");
    }
    std::vector<std::string_view> texts;
    for (const auto& t : tags) {
        if (t.anchor.empty() || t.target.empty() || t.anchor.size() > 64 || t.target.size() > 64) {
            throw std::invalid_argument("SearchAnchoredTags: tags must be 1 to 64 bytes");
        }
        texts.push_back(t.anchor);
        texts.push_back(t.target);
    }
    std::vector<AnchoredMatch> matches(tags.size());
    if (!tags.empty()) {
        ScanForTags(stream, ranges, texts, [&](int64_t offset, uint32_t mask) {
            bool settled = true;
            for (size_t i = 0; i < matches.size(); ++i) {
                matches[i].See(offset, (mask >> (2 * i) & 1) != 0, (mask >> (2 * i + 1) & 1) != 0);
                settled = settled && matches[i].Settled();
            }
            return !settled;
        });
    }
    std::vector<AnchoredTagResult> out(tags.size());
    for (size_t i = 0; i < tags.size(); ++i) {
        out[i].anchor = matches[i].Anchor();
        out[i].target = matches[i].Target();
    }
    return out;
}

} // namespace tavolix
