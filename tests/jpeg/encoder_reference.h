#pragma once
// libjpeg-turbo as the judge of the encoder's files: a strict decode (any warning fails), the
// quantised coefficients exactly as a decoder reads them, and the library's standard Huffman
// tables; plus the test pictures the encoder tests share.
#include <jpeglib.h>
#include <setjmp.h>
#include <turbojpeg.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "jpeg/jpeg_encoder.h"

namespace ovix::test {

// Decodes with libjpeg-turbo's accurate IDCT into bottom-up BGR rows; empty when the library
// reports an error or any warning (`why` says which). `repeat_chroma` upsamples chroma by
// repetition, as the viewer's own decoder does, instead of by interpolation.
inline std::vector<uint8_t> StrictDecode(const std::vector<uint8_t>& jpeg, int* width, int* height,
                                         std::string* why = nullptr, bool repeat_chroma = false) {
  tjhandle h = tjInitDecompress();
  int w = 0, ht = 0, subsamp = 0, colorspace = 0;
  std::vector<uint8_t> bgr;
  if (tjDecompressHeader3(h, jpeg.data(), jpeg.size(), &w, &ht, &subsamp, &colorspace) == 0) {
    bgr.resize(static_cast<size_t>(w) * ht * 3);
    if (tjDecompress2(h, jpeg.data(), jpeg.size(), bgr.data(), w, w * 3, ht, TJPF_BGR,
                      TJFLAG_BOTTOMUP | TJFLAG_ACCURATEDCT | TJFLAG_STOPONWARNING |
                          (repeat_chroma ? TJFLAG_FASTUPSAMPLE : 0)) != 0) {
      bgr.clear();
    }
  }
  if (bgr.empty() && why != nullptr) *why = tjGetErrorStr2(h);
  tjDestroy(h);
  *width = w;
  *height = ht;
  return bgr;
}

// The quantised coefficients of every block of every component, natural order, blocks row by
// row, as libjpeg reads them from the file.
struct FileCoefficients {
  bool ok = false;
  int warnings = 0;
  int blocks_wide[3] = {};
  int blocks_high[3] = {};
  int quant[2][64] = {};  // quantisation tables 0 and 1, natural order
  std::vector<std::array<int16_t, 64>> blocks[3];
};

namespace encoder_detail {

struct ErrorJump {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};
inline void ErrorExit(j_common_ptr cinfo) {
  longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->jump, 1);
}
// Counts warnings without printing them.
inline void Quiet(j_common_ptr cinfo, int level) {
  if (level < 0) ++cinfo->err->num_warnings;
}

// Plain C data only between setjmp and longjmp.
inline bool ReadInto(const uint8_t* data, size_t size, FileCoefficients* out) {
  jpeg_decompress_struct cinfo;
  ErrorJump err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = ErrorExit;
  err.mgr.emit_message = Quiet;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  for (int t = 0; t < 2; ++t) {
    if (cinfo.quant_tbl_ptrs[t] == nullptr) continue;
    for (int i = 0; i < 64; ++i) out->quant[t][i] = cinfo.quant_tbl_ptrs[t]->quantval[i];
  }
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
  for (int c = 0; c < cinfo.num_components && c < 3; ++c) {
    const jpeg_component_info& comp = cinfo.comp_info[c];
    out->blocks_wide[c] = static_cast<int>(comp.width_in_blocks);
    out->blocks_high[c] = static_cast<int>(comp.height_in_blocks);
    out->blocks[c].resize(static_cast<size_t>(comp.width_in_blocks) * comp.height_in_blocks);
    for (JDIMENSION by = 0; by < comp.height_in_blocks; ++by) {
      JBLOCKARRAY row = cinfo.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&cinfo),
                                                      arrays[c], by, 1, FALSE);
      for (JDIMENSION bx = 0; bx < comp.width_in_blocks; ++bx) {
        auto& dst = out->blocks[c][by * comp.width_in_blocks + bx];
        for (int i = 0; i < 64; ++i) dst[i] = static_cast<int16_t>(row[0][bx][i]);
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  out->warnings = static_cast<int>(err.mgr.num_warnings);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace encoder_detail

inline FileCoefficients ReadCoefficients(const std::vector<uint8_t>& jpeg) {
  FileCoefficients out;
  out.ok = encoder_detail::ReadInto(jpeg.data(), jpeg.size(), &out);
  return out;
}

// libjpeg's standard Huffman table (BITS[1..16] then HUFFVAL) for DC or AC table 0 or 1.
inline std::vector<uint8_t> StandardHuffmanList(bool ac, int table) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  cinfo.in_color_space = JCS_RGB;
  cinfo.input_components = 3;
  jpeg_set_defaults(&cinfo);
  const JHUFF_TBL* t = ac ? cinfo.ac_huff_tbl_ptrs[table] : cinfo.dc_huff_tbl_ptrs[table];
  std::vector<uint8_t> list(t->bits + 1, t->bits + 17);
  int count = 0;
  for (int i = 1; i <= 16; ++i) count += t->bits[i];
  list.insert(list.end(), t->huffval, t->huffval + count);
  jpeg_destroy_compress(&cinfo);
  return list;
}

// Deterministic pseudo-random bytes.
inline std::vector<uint8_t> NoisePicture(int width, int height, uint32_t seed) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * 3);
  uint32_t s = seed * 2654435761u + 1;
  for (uint8_t& b : p) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    b = static_cast<uint8_t>(s >> 24);
  }
  return p;
}

// Top-down rows to bottom-up rows (and back: the same operation).
inline std::vector<uint8_t> FlipRows(const std::vector<uint8_t>& pixels, int width, int height) {
  std::vector<uint8_t> out(pixels.size());
  const size_t row = static_cast<size_t>(width) * 3;
  for (int y = 0; y < height; ++y) {
    std::copy(pixels.begin() + y * row, pixels.begin() + (y + 1) * row,
              out.begin() + (height - 1 - y) * row);
  }
  return out;
}

inline std::vector<uint8_t> Encode(const std::vector<uint8_t>& bottom_up, int width, int height,
                                   JpegEncoderSimd simd = BestJpegEncoderSimd()) {
  JpegEncoder encoder(simd);
  std::vector<uint8_t> file;
  const JpegEncodeStatus status = encoder.EncodePicture(bottom_up.data(), width, height, &file);
  if (status != JpegEncodeStatus::kOk) file.clear();
  return file;
}

}  // namespace ovix::test
