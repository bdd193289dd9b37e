#pragma once

#include "core/model/categories.h"

#include <QStringView>

#include <span>
#include <vector>

namespace mirelo {

// The 18 sub-categories, in catalogue order; no others exist.
std::span<const SubCategory> subcategoryCatalog();

// The entry whose tagId is exactly the text (case-sensitive), or none.
const SubCategory* subcategoryById(QStringView tagId);

// The entries of one category, in catalogue order (empty for video, others, unknown).
std::vector<SubCategory> subcategoriesFor(Category category);

} // namespace mirelo
