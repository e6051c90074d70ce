#pragma once
// The walk over a JPEG file's markers that the decoder's header parser and the camera-profile
// check share: finding the next marker and reading a marker segment's length, every read inside
// the data. What a marker means, and which markers stand alone, is each caller's own.
#include <cstddef>
#include <cstdint>

namespace ovix::jpeg {

inline uint32_t ReadBigEndian16(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 8) | static_cast<uint32_t>(p[1]);
}

// A marker segment: the marker code, then the big-endian length that counts itself and the
// bytes after it.
struct MarkerSegment {
  uint8_t marker = 0;
  uint32_t length = 0;            // the length field
  const uint8_t* body = nullptr;  // the bytes after the length field
  size_t next = 0;                // offset of the first byte after the segment
};

class MarkerWalker {
 public:
  MarkerWalker(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // The offset of the next marker at or after `from`: a 0xFF whose following byte lies inside
  // the data and is not another 0xFF (a run of 0xFF fill bytes gives its last one). size() when
  // there is none.
  size_t FindMarker(size_t from) const {
    for (size_t p = from; p + 1 < size_; ++p) {
      if (data_[p] == 0xFF && data_[p + 1] != 0xFF) return p;
    }
    return size_;
  }

  // The segment whose marker is at `at`; false when its length field or the bytes the length
  // claims run past the end of the data. A length below 2 is passed on as it is.
  bool ReadSegment(size_t at, MarkerSegment* segment) const {
    if (at > size_ || size_ - at < 4) return false;
    segment->marker = data_[at + 1];
    segment->length = ReadBigEndian16(data_ + at + 2);
    segment->body = data_ + at + 4;
    segment->next = at + 2 + segment->length;
    return segment->length <= size_ - at - 2;
  }

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace ovix::jpeg
