// One member of each item of a list, in order: what a test compares when only that member
// of the items matters.
#pragma once

#include <vector>

namespace mirelo::testing_support {

template <class Items, class Item, class Value>
std::vector<Value> memberValues(const Items& items, Value Item::*member) {
    std::vector<Value> values;
    for (const Item& item : items)
        values.push_back(item.*member);
    return values;
}

} // namespace mirelo::testing_support
