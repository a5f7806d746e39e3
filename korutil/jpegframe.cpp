// JPEG decoding of movie frames through libjpeg-turbo.
#include "korutil/jpegframe.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>

#include "korutil/korutil.h"
#include "korutil/movie.h"

// The symbols of the standard AC tables that do not have 16-bit codes, in
// code order; the others follow in ascending order (all run/size pairs with
// size 1 to 10, plus 0x00 and 0xF0).
static const uint8_t kAcLumaHead[] = {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31,
                                      0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71, 0x14, 0x32,
                                      0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
                                      0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82};
static const uint8_t kAcChromaHead[] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
    0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1};

// Fills one table in libjpeg's layout: the 16 code counts go to bits[1..16], and values lists the
// symbols in code order. A DC table takes the symbols 0 to 11 in order. An AC table takes the head
// symbols first, then every remaining AC symbol in ascending order.
static void BuildStd(JpegStdTable* t, const uint8_t (&bits)[16], const uint8_t* head, uint32_t headCount,
                     bool ac) {
  memcpy(t->bits + 1, bits, 16);
  t->count = 0;
  if (!ac) {
    for (uint32_t v = 0; v < 12; v++) t->values[t->count++] = (uint8_t)v;
    return;
  }
  // Marks the head symbols so that the ascending pass below does not list them a second time.
  bool used[256] = {};
  for (uint32_t i = 0; i < headCount; i++) {
    t->values[t->count++] = head[i];
    used[head[i]] = true;
  }
  for (uint32_t v = 0; v < 256; v++) {
    const uint32_t size = v & 15;
    // An AC symbol holds a run in its high nibble and a size in its low one. 0x15 (size 5) is a
    // symbol, while 0x1B (size 11) and 0x10 (size 0) are not. That gives 16 runs x 10 sizes plus
    // 0x00 and 0xF0, so 162 candidates, less those the head already placed.
    const bool symbol = v == 0x00 || v == 0xF0 || (size >= 1 && size <= 10);
    if (symbol && !used[v]) t->values[t->count++] = (uint8_t)v;
  }
}

// The four standard tables in JpegStandardTable's index order, built by the constructor when the
// static below is first initialised.
struct StdTables {
  JpegStdTable t[4];
  StdTables() {
    static const uint8_t dcLuma[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    static const uint8_t dcChroma[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
    static const uint8_t acLuma[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
    static const uint8_t acChroma[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
    BuildStd(&t[0], dcLuma, nullptr, 0, false);
    BuildStd(&t[1], dcChroma, nullptr, 0, false);
    BuildStd(&t[2], acLuma, kAcLumaHead, sizeof kAcLumaHead, true);
    BuildStd(&t[3], acChroma, kAcChromaHead, sizeof kAcChromaHead, true);
  }
};

// Any index outside 0 to 3 gives null.
const JpegStdTable* JpegStandardTable(int which) {
  static const StdTables tables;  // built once, thread-safe
  return which >= 0 && which < 4 ? &tables.t[which] : nullptr;
}

// mgr comes first, so the jpeg_error_mgr pointer libjpeg passes back in c->err is also the address
// of the whole record. OnError relies on that cast to reach jump and text.
struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
};

// One decompressor is reused for every picture decoded through it. scratch grows as needed and
// lives until JpegFrameFree.
struct JpegFrame {
  jpeg_decompress_struct cinfo;
  JpegError err;
  uint8_t* scratch;  // one decoded row when the picture is cut or padded
  uint32_t scratchSize;
  size_t srcSize;    // bytes of the picture being decoded (kept out of longjmp's reach)
};

// libjpeg's error_exit must not return. The formatted message is kept in text, and control goes
// back to the setjmp most recently armed on this record: in JpegFrameCreate, DecodeOne or
// JpegFrameEncode.
static void OnError(j_common_ptr c) {
  JpegError* e = (JpegError*)c->err;
  (*c->err->format_message)(c, e->text);
  longjmp(e->jump, 1);
}

// Corrupt-data warnings are not fatal: what decodes is kept.
static void OnMessage(j_common_ptr, int) {}

JpegFrame* JpegFrameCreate(void) {
  JpegFrame* j = (JpegFrame*)kormalloc(sizeof(JpegFrame));
  if (!j) return nullptr;
  // Zeroing leaves scratch null and scratchSize 0, so the first cut or padded picture allocates it
  // and JpegFrameFree can free it at any point.
  memset(j, 0, sizeof *j);
  j->cinfo.err = jpeg_std_error(&j->err.mgr);
  j->err.mgr.error_exit = OnError;
  j->err.mgr.emit_message = OnMessage;
  // A failure inside jpeg_create_decompress arrives here through OnError, and the half-made record
  // is released.
  if (setjmp(j->err.jump)) {
    korfree(j);
    return nullptr;
  }
  jpeg_create_decompress(&j->cinfo);
  return j;
}

void JpegFrameFree(JpegFrame* j) {
  if (!j) return;
  jpeg_destroy_decompress(&j->cinfo);
  korfree(j->scratch);
  korfree(j);
}

// Gives each empty table slot the matching standard table, so tables the picture defines itself
// are kept. The slot order matches JpegStandardTable's index: DC 0, DC 1, AC 0, AC 1.
static void FillStdTables(j_decompress_ptr c) {
  JHUFF_TBL** slots[4] = {&c->dc_huff_tbl_ptrs[0], &c->dc_huff_tbl_ptrs[1], &c->ac_huff_tbl_ptrs[0],
                          &c->ac_huff_tbl_ptrs[1]};
  for (int i = 0; i < 4; i++) {
    if (*slots[i]) continue;
    const JpegStdTable* t = JpegStandardTable(i);
    JHUFF_TBL* h = jpeg_alloc_huff_table((j_common_ptr)c);
    memcpy(h->bits, t->bits, sizeof h->bits);
    // Symbols past count stay zero.
    memset(h->huffval, 0, sizeof h->huffval);
    memcpy(h->huffval, t->values, t->count);
    h->sent_table = FALSE;
    *slots[i] = h;
  }
}

// Blacks rows from up to, but not including, to, with width pixels in each row. 32-bit pixels get
// 255 in their fourth byte. With pitch 0 and rows 0 to 1 it blacks just one run of pixels, which
// DecodeOne uses for a right-hand margin.
static void BlackRows(uint8_t* dst, int32_t pitch, int32_t depth, uint32_t width, uint32_t from,
                      uint32_t to) {
  for (uint32_t y = from; y < to; y++) {
    uint8_t* row = dst + (int64_t)y * pitch;
    if (depth == 32) {
      for (uint32_t x = 0; x < width; x++) {
        row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = 0;
        row[4 * x + 3] = 255;
      }
    } else {
      memset(row, 0, (size_t)width * 3);
    }
  }
}

// One picture (or field: rows from `first`, every `step`-th row) into dst.
// Returns the rows the picture holds, or 0 on failure.
static uint32_t DecodeOne(JpegFrame* j, const uint8_t* data, size_t size, uint8_t* dst, int32_t pitch,
                          int32_t depth, uint32_t width, uint32_t height, uint32_t first, uint32_t step,
                          size_t* used, char* why) {
  j_decompress_ptr c = &j->cinfo;
  j->srcSize = size;
  // Armed anew on every call because the jump buffer belongs to this call's frame. Any libjpeg
  // error aborts the decompressor, so it can take the next picture, and the call gives 0 with the
  // message in why.
  if (setjmp(j->err.jump)) {
    jpeg_abort_decompress(c);
    MovieWhy(why, "The JPEG picture cannot be decoded: %s", j->err.text);
    return 0;
  }
  jpeg_mem_src(c, data, (unsigned long)size);
  if (jpeg_read_header(c, TRUE) != JPEG_HEADER_OK) {
    jpeg_abort_decompress(c);
    MovieWhy(why, "The frame holds no JPEG picture.");
    return 0;
  }
  if (c->num_components != 1 && c->num_components != 3) {
    jpeg_abort_decompress(c);
    MovieWhy(why, "The JPEG picture has %d colour components; only grey and colour pictures can be read.",
             c->num_components);
    return 0;
  }
  // This runs after the header, so the slots filled by the picture's own tables are already set.
  // It also runs before jpeg_start_decompress, which needs every table in place.
  FillStdTables(c);
  // libjpeg-turbo's extended spaces give dst's byte order: 3 bytes per pixel for 24 bits and 4 for
  // 32.
  c->out_color_space = depth == 32 ? JCS_EXT_BGRX : JCS_EXT_BGR;
  jpeg_start_decompress(c);
  const uint32_t bpp = (uint32_t)depth / 8;
  const uint32_t w = c->output_width, h = c->output_height;
  // When the picture is exactly as wide as dst, rows decode straight into dst. Otherwise each row
  // passes through scratch and is cut or padded.
  const bool direct = w == width;
  // scratch only grows: a wider picture reallocates it and a narrower one reuses it. For example,
  // 720 pixels at 32 bits need 2880 bytes.
  if (!direct && j->scratchSize < (size_t)w * bpp) {
    korfree(j->scratch);
    j->scratchSize = 0;
    j->scratch = (uint8_t*)kormalloc((int32_t)((size_t)w * bpp));
    if (!j->scratch) {
      jpeg_abort_decompress(c);
      MovieWhy(why, "Out of memory");
      return 0;
    }
    j->scratchSize = w * bpp;
  }
  const uint32_t copyWidth = w < width ? w : width;
  while (c->output_scanline < h) {
    // The dst row for the next scanline. With first 1 and step 2, scanlines 0, 1 and 2 land on
    // rows 1, 3 and 5. A picture taller than the space left stops here and is cut at the bottom.
    const uint32_t y = first + c->output_scanline * step;
    if (y >= height) break;
    JSAMPROW rows[16];
    uint32_t n = 0;
    if (direct) {
      // Up to 16 rows per call, with the same stops as the outer loop. jpeg_read_scanlines may
      // return fewer rows, and output_scanline then shows where the next batch starts.
      while (n < 16 && c->output_scanline + n < h && first + (c->output_scanline + n) * step < height) {
        rows[n] = dst + (int64_t)(first + (c->output_scanline + n) * step) * pitch;
        n++;
      }
      jpeg_read_scanlines(c, rows, n);
    } else {
      rows[0] = j->scratch;
      jpeg_read_scanlines(c, rows, 1);
      uint8_t* row = dst + (int64_t)y * pitch;
      memcpy(row, j->scratch, (size_t)copyWidth * bpp);
      if (copyWidth < width) {
        BlackRows(row + (size_t)copyWidth * bpp, 0, depth, width - copyWidth, 0, 1);
      }
    }
  }
  const uint32_t got = c->output_scanline;
  // The picture was stopped before its end, so its length is unknown. All of the input counts as
  // used, which keeps JpegFrameDecode from looking for a second field.
  if (c->output_scanline < h) {
    jpeg_abort_decompress(c);
    *used = j->srcSize;
  } else {
    // Where the next picture of the frame (a second field) may start.
    const size_t left = c->src->bytes_in_buffer;
    // left was measured before this call, which reads on to the end marker. used can therefore
    // stop short of the picture's end, which is why JpegFrameDecode scans ahead for the next start
    // marker.
    jpeg_finish_decompress(c);
    *used = j->srcSize - left;
  }
  // A success returns at least 1, because 0 means failure. A picture whose first row already lies
  // at or below height reads no rows.
  return got ? got : 1;
}

bool JpegFrameDecode(JpegFrame* j, const uint8_t* data, size_t size, uint8_t* dst, int32_t pitch,
                     int32_t depth, uint32_t width, uint32_t height, char* why) {
  if (depth != 24 && depth != 32) return MovieWhy(why, "JPEG frames decode to 24 or 32 bits only.");
  if (!size || !data) return MovieWhy(why, "The frame is empty.");
  size_t used = 0;
  const uint32_t rows = DecodeOne(j, data, size, dst, pitch, depth, width, height, 0, 1, &used, why);
  if (!rows) return false;
  // A half-height picture followed by another one: two fields, woven.
  if (rows * 2 >= height && rows < height && used + 4 <= size) {
    const uint8_t* next = data + used;
    size_t left = size - used;
    // Skip padding up to the next start-of-image marker.
    while (left >= 2 && !(next[0] == 0xFF && next[1] == 0xD8)) next++, left--;
    if (left >= 4) {
      size_t used2 = 0;
      char ignored[MOVIE_WHY_SIZE];
      // The second field lands on the odd rows (first 1, step 2). Its message goes to ignored, so
      // a failure here is not reported.
      if (DecodeOne(j, next, left, dst, pitch, depth, width, height, 1, 2, &used2, ignored)) {
        // Re-lay the first field on the even rows: decode it again spread out.
        DecodeOne(j, data, size, dst, pitch, depth, width, height, 0, 2, &used, ignored);
        return true;
      }
    }
  }
  // Rows the picture did not reach are blacked, so no older content stays below a short picture.
  if (rows < height) BlackRows(dst, pitch, depth, width, rows, height);
  return true;
}

bool JpegFrameEncode(const uint8_t* src, int32_t pitch, int32_t depth, uint32_t width, uint32_t height,
                     int32_t quality, uint8_t** out, uint32_t* size) {
  *out = nullptr;
  *size = 0;
  jpeg_compress_struct c;
  JpegError err;
  c.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnError;
  // libjpeg-turbo's memory destination allocates and grows mem itself and sets bytes in
  // jpeg_finish_compress. That buffer is released with free, not korfree.
  unsigned char* mem = nullptr;
  unsigned long bytes = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    free(mem);
    return false;
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &mem, &bytes);
  c.image_width = width;
  c.image_height = height;
  // 3 or 4 input bytes per pixel, matching the BGR or BGRX layout set next.
  c.input_components = depth / 8;
  c.in_color_space = depth == 32 ? JCS_EXT_BGRX : JCS_EXT_BGR;
  // jpeg_set_defaults reads in_color_space, so that field is set first.
  jpeg_set_defaults(&c);
  // TRUE keeps the quantisation values within 1 to 255, as a baseline JPEG needs.
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < height) {
    JSAMPROW row = (JSAMPROW)(src + (int64_t)c.next_scanline * pitch);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  *out = bytes <= 0x7FFFFF00u ? (uint8_t*)kormalloc((int32_t)bytes) : nullptr;
  if (*out) {
    memcpy(*out, mem, bytes);
    *size = (uint32_t)bytes;
  }
  free(mem);
  return *out != nullptr;
}
