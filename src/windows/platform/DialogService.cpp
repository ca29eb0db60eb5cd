/*
 * Works out which button of a message box Enter presses, from the style bits alone.
 */
#include "platform/DialogService.h"

#include <algorithm>
#include <vector>

namespace brackwen {

MessageAnswer defaultAnswer(int style)
{
    std::vector<MessageAnswer> buttons;
    switch (style & MessageStyle::ButtonsMask) {
    case MessageStyle::OkCancel:
        buttons = {MessageAnswer::Ok, MessageAnswer::Cancel};
        break;
    case MessageStyle::YesNoCancel:
        buttons = {MessageAnswer::Yes, MessageAnswer::No, MessageAnswer::Cancel};
        break;
    case MessageStyle::YesNo:
        buttons = {MessageAnswer::Yes, MessageAnswer::No};
        break;
    default:
        buttons = {MessageAnswer::Ok};
        break;
    }
    // The default-button bits, shifted down by 8, index the style's button list, clamped to its
    // last entry: YesNo with index 2 gives No, since that list holds only Yes and No.
    const std::size_t index = std::size_t((style & MessageStyle::DefaultButtonMask) >> 8);
    return buttons[std::min(index, buttons.size() - 1)];
}

} // namespace brackwen
