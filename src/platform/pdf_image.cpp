#include "platform/pdf_canvas.h"

#include <QSysInfo>

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <cstdlib>
#include <memory>

#include <jpeglib.h>

namespace sleevebox {

namespace {

// Photographs at the report's thumbnail size print without visible loss.
constexpr int jpegQuality = 90;

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf escape;
};

[[noreturn]] void leaveEncoding(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrors *>(info->err)->escape, 1);
}

struct JpegOutput {
    unsigned char *data = nullptr;
    unsigned long size = 0;
    ~JpegOutput() { std::free(data); }
};

// RGB32 pixels as a baseline JPEG, read by libjpeg in their own layout (Qt's
// writer converts every row first and takes about twice as long); empty when
// the encoding fails.
QByteArray encodedJpeg(const QImage &pixels)
{
    jpeg_compress_struct info {};
    JpegErrors errors {};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = leaveEncoding;
    errors.manager.output_message = [](j_common_ptr) {};
    // Only libjpeg's own frames lie between here and an error's jump.
    const auto output = std::make_unique<JpegOutput>();
    if (setjmp(errors.escape)) {
        jpeg_destroy_compress(&info);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &output->data, &output->size);
    info.image_width = JDIMENSION(pixels.width());
    info.image_height = JDIMENSION(pixels.height());
    info.input_components = 4;
    info.in_color_space = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, jpegQuality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return QByteArray(reinterpret_cast<const char *>(output->data), qsizetype(output->size));
}

} // namespace

PdfImage::PdfImage(const QImage &image)
    : pixels(
        image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32))
{ }

PdfImage PdfImage::withJpeg(const QImage &image)
{
    PdfImage prepared(image);
    // Without an encoding the canvas compresses the pixels, as for any image.
    if (!prepared.pixels.isNull() && prepared.pixels.format() == QImage::Format_RGB32)
        prepared.jpeg = encodedJpeg(prepared.pixels);
    return prepared;
}

} // namespace sleevebox
