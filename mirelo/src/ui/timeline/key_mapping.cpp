#include "ui/timeline/key_mapping.h"

namespace mirelo {

bool isCommandModifier(Qt::KeyboardModifiers modifiers) {
    return modifiers.testFlag(commandModifier);
}

} // namespace mirelo
