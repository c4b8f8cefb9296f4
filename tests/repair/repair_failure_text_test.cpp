// Every reason a repair gives for writing no copy has a text in the window's
// three languages, a key of its own in the repair's range.
#include "repair/repair_failure.h"
#include "settings/lang_tables.h"

#include <gtest/gtest.h>

#include <set>

namespace tavolix::test {
namespace {

using repair::RepairFailure;

TEST(RepairFailureText, EveryReasonReadsInEveryLanguage) {
    const LangTables tables = prLoadLangTables();
    std::set<int> keys;
    for (RepairFailure f :
         {RepairFailure::Cancelled, RepairFailure::Unreadable, RepairFailure::NotMovMp4,
          RepairFailure::NoMediaData, RepairFailure::NotDamaged, RepairFailure::AlreadyRepaired,
          RepairFailure::NoReference, RepairFailure::ReferenceUnusable,
          RepairFailure::ReferenceOtherType, RepairFailure::ReferenceOtherTracks,
          RepairFailure::ReferenceOtherPictures, RepairFailure::ReferenceOtherRate,
          RepairFailure::NoPictures, RepairFailure::WriteFailed}) {
        const int key = repair::RepairFailureTextKey(f);
        EXPECT_GE(key, 350);
        EXPECT_LE(key, 399);
        EXPECT_TRUE(keys.insert(key).second) << "key " << key << " twice";
        const std::string eng = tables.eng.Value(key);
        const std::string jap = tables.jap.Value(key);
        const std::string kor = tables.kor.Value(key);
        EXPECT_FALSE(eng.empty()) << key;
        EXPECT_FALSE(jap.empty()) << key;
        EXPECT_FALSE(kor.empty()) << key;
        EXPECT_NE(jap, eng) << key;
        EXPECT_NE(kor, eng) << key;
    }
    EXPECT_EQ(repair::RepairFailureTextKey(RepairFailure::None), 0);
}

} // namespace
} // namespace tavolix::test
