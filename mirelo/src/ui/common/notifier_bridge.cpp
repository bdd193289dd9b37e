/*
 * Holds the bridge's out-of-line destructor, which destroys the subscription member.
 */
#include "ui/common/notifier_bridge.h"

namespace mirelo {

NotifierBridge::~NotifierBridge() = default;

} // namespace mirelo
