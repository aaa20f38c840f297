/*
 * Builds a shadow in three stages: shadowImage() draws the shape as an alpha mask on an enlarged
 * canvas, blurAlpha() softens that mask, and the result is tinted and drawn shifted into an image
 * of the requested size. The enlargement and the final shift both use the same margin, so they
 * must change together.
 */
#include "CustomUI/View/ShadowBlur.h"

#include <QPainter>

#include <cmath>
#include <vector>

namespace ShadowBlur {

namespace {

// Gaussian weights out to three sigma on each side: sigma 2 gives radius 6 and 13 weights. Sigma
// must be above 0, since the exponent divides by its square.
std::vector<float> kernel(double sigma)
{
    const int radius = std::max(1, int(std::ceil(3 * sigma)));
    std::vector<float> k(size_t(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        const double v = std::exp(-(i * i) / (2 * sigma * sigma));
        k[size_t(i + radius)] = float(v);
        sum += v;
    }
    // Scaling the sum to 1 keeps fully covered areas at their old alpha.
    for (float& v : k)
        v = float(v / sum);
    return k;
}

} // namespace

void blurAlpha(QImage& image, double sigma)
{
    if (image.isNull())
        return;
    // The loops below read and write pixels as QRgb, which needs a 32-bit format.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width();
    const int h = image.height();
    std::vector<float> alpha(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha[size_t(y) * size_t(w) + size_t(x)] = float(qAlpha(row[x]));
    }
    if (sigma > 0) {
        // A Gaussian splits into a row pass and a column pass, so radius 6 costs 26 weights per
        // pixel instead of 169. The row pass writes to tmp because neighbours still need the
        // unblurred values.
        const std::vector<float> k = kernel(sigma);
        const int r = int(k.size() / 2);
        std::vector<float> tmp(alpha.size());
        // Pixels beyond the edge count as transparent.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float s = 0;
                for (int i = -r; i <= r; ++i) {
                    const int xx = x + i;
                    if (xx >= 0 && xx < w)
                        s += k[size_t(i + r)] * alpha[size_t(y) * size_t(w) + size_t(xx)];
                }
                tmp[size_t(y) * size_t(w) + size_t(x)] = s;
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float s = 0;
                for (int i = -r; i <= r; ++i) {
                    const int yy = y + i;
                    if (yy >= 0 && yy < h)
                        s += k[size_t(i + r)] * tmp[size_t(yy) * size_t(w) + size_t(x)];
                }
                alpha[size_t(y) * size_t(w) + size_t(x)] = s;
            }
    }
    for (int y = 0; y < h; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int a = std::clamp(int(std::lround(alpha[size_t(y) * size_t(w) + size_t(x)])), 0, 255);
            // Equal channels are white at alpha a in premultiplied form. This also runs for sigma
            // 0, where only the colour changes.
            row[x] = qRgba(a, a, a, a);
        }
    }
}

QImage shadowImage(const QPainterPath& path, const QSize& canvas, const QColor& color, const QPointF& offset,
                   double blur, bool outside)
{
    const double sigma = std::max(0.0, blur / 2);
    // A margin wide enough that the blur sees what lies beyond the canvas: outside the shape
    // that is "covered" for an inner shadow, empty for an outer one.
    const int margin = int(std::ceil(3 * sigma + std::abs(offset.x()) + std::abs(offset.y()))) + 1;
    // Blur 12 with offset (0, 6) gives sigma 6 and margin 18 + 6 + 1 = 25, so a 100 by 50 canvas
    // gets a 150 by 100 mask.
    QImage mask(canvas + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
    mask.fill(outside ? Qt::black : Qt::transparent);
    {
        // The inner scope ends this painter before blurAlpha() replaces and rewrites the image.
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(margin, margin);
        if (outside) {
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            p.fillPath(path, Qt::black);
        } else {
            p.fillPath(path, Qt::black);
        }
    }
    blurAlpha(mask, sigma);
    QImage tinted(mask.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(Qt::transparent);
    {
        QPainter p(&tinted);
        p.fillRect(tinted.rect(), color);
        // Keeps the tint in proportion to the mask's alpha, so a half transparent colour under a
        // half covered pixel ends at about a quarter.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, mask);
    }
    QImage out(canvas, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    // Subtracting the margin puts the path's origin at offset: margin 25 and offset (0, 6) draw at
    // (-25, -19).
    p.drawImage(QPointF(offset.x() - margin, offset.y() - margin), tinted);
    return out;
}

} // namespace ShadowBlur
