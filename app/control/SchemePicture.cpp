#include "control/SchemePicture.hpp"

#include <future>
#include <mutex>

namespace korvan::gui {

namespace {

std::mutex& guard()
{
    static std::mutex mutex;
    return mutex;
}

// Guarded by guard().
std::shared_future<QImage>& decoding()
{
    static std::shared_future<QImage> picture;
    return picture;
}

} // namespace

void SchemePicture::preload()
{
    const std::lock_guard<std::mutex> hold(guard());
    if (!decoding().valid())
        decoding() = std::async(std::launch::async, [] {
                         return QImage(QStringLiteral(":chip_scheme.png"));
                     }).share();
}

QImage SchemePicture::image()
{
    preload();
    std::shared_future<QImage> picture;
    {
        const std::lock_guard<std::mutex> hold(guard());
        picture = decoding();
    }
    return picture.get();
}

} // namespace korvan::gui
