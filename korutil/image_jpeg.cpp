// JPEG through libjpeg-turbo: grey pictures as 8 bits with a grey palette,
// colour (YCbCr, RGB, CMYK) as 24 bits. Writes 24 bits at quality 100
// (8-bit pictures through their palette).
#include <setjmp.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
// After the standard headers it needs.
#include <jpeglib.h>

#include "korutil/image.h"
#include "korutil/korutil.h"

namespace {

// mgr must stay the first member. libjpeg hands back a pointer to it as c->err, and OnError casts
// that pointer to JpegError. err and errSize are null and 0 when no message is wanted.
struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char* err;
  size_t errSize;
};

// Formats libjpeg's message into the caller's buffer and jumps to the caller's setjmp. An
// error_exit handler must not return to libjpeg.
void OnError(j_common_ptr c) {
  JpegError* e = (JpegError*)c->err;
  char text[JMSG_LENGTH_MAX];
  c->err->format_message(c, text);
  KORImageError(e->err, e->errSize, "JPEG: %s", text);
  longjmp(e->jump, 1);
}
// Warnings and trace messages are dropped.
void OnMessage(j_common_ptr, int) {}

// The error manager: errors jump back with their text in err.
jpeg_error_mgr* Errors(JpegError* e, char* err, size_t errSize) {
  e->err = err;
  e->errSize = errSize;
  // jpeg_std_error fills in every default handler first. Only the exit and message handlers are
  // then replaced.
  jpeg_error_mgr* m = jpeg_std_error(&e->mgr);
  m->error_exit = OnError;
  m->emit_message = OnMessage;
  return m;
}

// Checks the start-of-image marker FF D8 followed by FF. It then rewinds so that libjpeg reads
// from byte 0, and reads only the header. Bits are 8 per component, for example 8 for grey, 24 for
// YCbCr and 32 for CMYK.
bool Info(const char* name, KORImageInfo* info) {
  FILE* f = fopen(name, "rb");
  if (!f) return false;
  uint8_t sig[3];
  if (fread(sig, 1, 3, f) != 3 || sig[0] != 0xFF || sig[1] != 0xD8 || sig[2] != 0xFF) {
    fclose(f);
    return false;
  }
  rewind(f);
  jpeg_decompress_struct c;
  JpegError e = {};
  c.err = Errors(&e, nullptr, 0);
  // setjmp comes before jpeg_create_decompress, so a failure anywhere in create or header reading
  // lands here.
  if (setjmp(e.jump)) {
    jpeg_destroy_decompress(&c);
    fclose(f);
    return false;
  }
  jpeg_create_decompress(&c);
  jpeg_stdio_src(&c, f);
  jpeg_read_header(&c, TRUE);
  info->width = c.image_width;
  info->height = c.image_height;
  info->bits = 8 * (uint32_t)c.num_components;
  info->compression = 0;
  jpeg_destroy_decompress(&c);
  fclose(f);
  return true;
}

bool Load(const char* name, KORImage* im, char* err, size_t errSize) {
  FILE* f = fopen(name, "rb");
  if (!f) {
    KORImageError(err, errSize, "%s: cannot open", name);
    return false;
  }
  jpeg_decompress_struct c;
  JpegError e = {};
  c.err = Errors(&e, err, errSize);
  // The pointer is volatile because it changes after setjmp and is read after a longjmp. Without
  // volatile its value there would be unspecified.
  uint8_t* volatile cmyk = nullptr;  // freed after a longjmp
  if (setjmp(e.jump)) {
    jpeg_destroy_decompress(&c);
    korfree(cmyk);
    fclose(f);
    return false;
  }
  jpeg_create_decompress(&c);
  jpeg_stdio_src(&c, f);
  jpeg_read_header(&c, TRUE);
  // The side limit is checked after the header and before start_decompress. The message is set
  // here, and the longjmp reuses the single cleanup path.
  if (c.image_width > KOR_IMAGE_MAX_SIDE || c.image_height > KOR_IMAGE_MAX_SIDE) {
    KORImageError(err, errSize, "JPEG picture of %u x %u pixels (at most %u a side)", c.image_width,
                  c.image_height, (unsigned)KOR_IMAGE_MAX_SIDE);
    longjmp(e.jump, 1);
  }
  const bool grey = c.jpeg_color_space == JCS_GRAYSCALE;
  const bool fourColour = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
  // Grey stays grey, and CMYK and YCCK both come out as CMYK for the conversion below. Everything
  // else is decoded by libjpeg-turbo straight into blue, green, red byte order.
  c.out_color_space = grey ? JCS_GRAYSCALE : fourColour ? JCS_CMYK : JCS_EXT_BGR;
  jpeg_start_decompress(&c);
  // output_width and output_height are only valid after jpeg_start_decompress.
  if (!KORImageAlloc(im, c.output_width, c.output_height, grey ? 8 : 24)) {
    KORImageError(err, errSize, "Out of memory");
    longjmp(e.jump, 1);
  }
  // A 256-level grey ramp makes each decoded sample its own palette index.
  if (grey) KORImageGreyPalette(im, 256);
  if (fourColour) {
    // This row buffer holds four bytes per pixel for the CMYK samples before conversion.
    cmyk = (uint8_t*)kormalloc((int32_t)(4 * c.output_width));
    if (!cmyk) longjmp(e.jump, 1);
  }
  // One scanline is read per call. Grey and BGR rows go straight into the image, and CMYK rows go
  // to the buffer.
  while (c.output_scanline < c.output_height) {
    uint8_t* row = KORImageRow(im, c.output_scanline);
    JSAMPROW target = fourColour ? (JSAMPROW)cmyk : row;
    jpeg_read_scanlines(&c, &target, 1);
    if (fourColour) {
      // Adobe's inverted CMYK: each channel times the inverted black.
      const bool adobe = c.saw_Adobe_marker;
      for (uint32_t x = 0; x < c.output_width; x++) {
        uint32_t cc = cmyk[4 * x], m = cmyk[4 * x + 1], y = cmyk[4 * x + 2], k = cmyk[4 * x + 3];
        // Without an Adobe marker the samples are inverted first, so both cases reach the same
        // "255 means no ink" form.
        if (!adobe) {
          cc = 255 - cc;
          m = 255 - m;
          y = 255 - y;
          k = 255 - k;
        }
        // Blue comes from yellow, green from magenta and red from cyan, each scaled by black. For
        // example, cc 200 and k 128 give red 200 × 128 / 255 = 100.
        row[3 * x] = (uint8_t)(y * k / 255);
        row[3 * x + 1] = (uint8_t)(m * k / 255);
        row[3 * x + 2] = (uint8_t)(cc * k / 255);
      }
    }
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  korfree(cmyk);
  fclose(f);
  return true;
}

// Writes at quality 100 with no chroma subsampling. 24-bit rows are passed as they are, and 8-bit
// rows go through their palette.
bool Save(const char* name, const KORImage* im, char* err, size_t errSize) {
  FILE* f = KORImageCreate(name, err, errSize);
  if (!f) return false;
  jpeg_compress_struct c;
  JpegError e = {};
  c.err = Errors(&e, err, errSize);
  // The buffer is volatile for the same reason as in Load: it is assigned after setjmp and freed
  // after a longjmp.
  uint8_t* volatile row = nullptr;
  if (setjmp(e.jump)) {
    jpeg_destroy_compress(&c);
    korfree(row);
    fclose(f);
    return false;
  }
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = im->width;
  c.image_height = im->height;
  c.input_components = 3;
  c.in_color_space = JCS_EXT_BGR;
  // jpeg_set_defaults derives the component setup from in_color_space, so the colour space must be
  // set before this call.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  // Sampling factors of 1 for every component turn off chroma subsampling. They must follow
  // jpeg_set_defaults, which would reset them, and precede jpeg_start_compress.
  for (int i = 0; i < c.num_components; i++) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  jpeg_start_compress(&c, TRUE);
  // The buffer is only used for 8-bit images.
  row = (uint8_t*)kormalloc((int32_t)(3 * im->width));
  if (!row) longjmp(e.jump, 1);
  for (uint32_t y = 0; y < im->height; y++) {
    const uint8_t* src = KORImageRow(im, y);
    JSAMPROW r = (JSAMPROW)src;
    if (im->depth == 8) {
      for (uint32_t x = 0; x < im->width; x++) {
        // Palette entries are stored red first and are reversed into blue, green, red. For
        // example, index 5 reads palette bytes 15 to 17.
        const uint8_t* p = im->palette + 3 * src[x];
        row[3 * x] = p[2];
        row[3 * x + 1] = p[1];
        row[3 * x + 2] = p[0];
      }
      r = row;
    }
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  korfree(row);
  // true is passed because any libjpeg write error has already left through the longjmp.
  return KORImageFinish(f, true, name, err, errSize);
}

}  // namespace

const KORImageFormat KORImageJpeg = {KOR_IMAGE_JPEG, ".jpg", "JPEG still image", Info, Load, Save,
                                     KOR_IMAGE_WRITES_8 | KOR_IMAGE_WRITES_24};
