/*
 * Builds a size choice with its title; later changes to size or value leave that text alone.
 */
#include "ImageSizeSelectItem.h"

#include "Utilities/Localization.h"

std::shared_ptr<ImageSizeSelectItem> ImageSizeSelectItem::itemWithSize(const QSizeF& size, qint64 value)
{
    auto item = std::make_shared<ImageSizeSelectItem>();
    item->m_size = size;
    item->m_value = value;
    // The factor is followed by a literal "00", so 4 gives "400%".
    item->m_title = value != 0
                        ? QString::asprintf("%lld00%% (%.0f x %.0f)", static_cast<long long>(value), size.width(),
                                            size.height())
                        : localizedString("Custom");
    return item;
}
