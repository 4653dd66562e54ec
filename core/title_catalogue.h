#pragma once

#include "core/ptr_list.h"
#include "core/title_record.h"

// The titles this edition offers, in catalogue order: the seven brand-3 titles. The first
// call builds the list (and sets the one prerequisite link); later calls return it unchanged.
// The list refers to the records; it does not own them.
PtrList<AppInfo>& titleCatalogue();

// All 21 records of the catalogue in construction order, whether or not this edition offers
// them: for tests and tools that check the catalogue as a whole.
const AppInfo* const* allTitleRecords();
constexpr int kTitleRecordCount = 21;
