/*
 * Tests how years are split into folds for cross-validation. make_folds cuts a period into k runs
 * of whole, consecutive years, with the earlier folds one year longer when the years do not divide
 * evenly. leave_one_out gives one fold per year. Requests that cannot be met throw FoldFailure
 * with an exact message. fold_of_year and fold_of_days map a date's calendar year to its fold's
 * index, or to kNoFold outside every fold.
 */
#include "apply/folds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace raincorr::apply {
namespace {

// Writes folds as "first-last" joined by single spaces, so a whole split compares as one string;
// no folds gives "".
std::string text(const std::vector<YearRange>& folds) {
  std::string out;
  for (const YearRange& f : folds) {
    if (!out.empty()) out += ' ';
    out += std::to_string(f.first);
    out += '-';
    out += std::to_string(f.last);
  }
  return out;
}

TEST(MakeFolds, ConsecutiveYearsEarlierFoldsLarger) {
  struct Case {
    YearRange period;
    int k;
    const char* want;
  };
  // Example: 10 years in 4 folds is 4 * 2 with 2 left over, so the first two folds take 3 years
  // and the last two take 2.
  const Case cases[] = {
      {{1991, 2000}, 2, "1991-1995 1996-2000"},
      {{1991, 2000}, 3, "1991-1994 1995-1997 1998-2000"},
      {{1991, 2000}, 4, "1991-1993 1994-1996 1997-1998 1999-2000"},
      // 25 years in 7: four folds of 4, three of 3.
      {{1976, 2000}, 7, "1976-1979 1980-1983 1984-1987 1988-1991 1992-1994 1995-1997 1998-2000"},
      {{1991, 1993}, 3, "1991-1991 1992-1992 1993-1993"},
      {{1991, 1992}, 2, "1991-1991 1992-1992"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(make_folds(c.period, c.k)), c.want)
        << c.k << " folds of " << c.period.first << ".." << c.period.last;
  }
  EXPECT_EQ(text(leave_one_out({1991, 1994})), "1991-1991 1992-1992 1993-1993 1994-1994");
}

TEST(MakeFolds, RefusesFoldsThatCannotBeMade) {
  // Returns the FoldFailure message, or "" when the call does not throw. A case that should be
  // refused but succeeds therefore fails against a non-empty expected message.
  const auto refusal = [](auto make) -> std::string {
    try {
      make();
    } catch (const FoldFailure& e) {
      return e.what();
    }
    return "";
  };
  struct Case {
    YearRange period;
    int k;  // 0: leave one out
    const char* want;
  };
  const Case cases[] = {
      {{1991, 1993}, 4, "4 folds of whole years cannot be made of the 3 years 1991..1993"},
      {{1991, 1991}, 2, "2 folds of whole years cannot be made of the 1 year 1991..1991"},
      {{1991, 1993}, 1, "a cross-validation needs at least 2 folds, not 1"},
      {{1991, 1993}, -2, "a cross-validation needs at least 2 folds, not -2"},
      {{1995, 1990}, 2, "the period 1995..1990 holds no year"},
      {{1991, 1991},
       0,
       "leaving one year out needs at least 2 years, and the period 1991..1991 holds 1"},
      {{1995, 1990}, 0, "the period 1995..1990 holds no year"},
  };
  for (const Case& c : cases) {
    // k == 0 in the table selects leave_one_out; every other k goes to make_folds, including the
    // invalid ones.
    const std::string got = c.k == 0 ? refusal([&] { leave_one_out(c.period); })
                                     : refusal([&] { make_folds(c.period, c.k); });
    EXPECT_EQ(got, c.want);
  }
}

// A day belongs to the fold of its calendar year; a season across the year
// end is split between two folds.
TEST(FoldOfDays, ByCalendarYear) {
  const std::vector<YearRange> folds = make_folds({1991, 1996}, 3);  // 91-92 93-94 95-96
  struct Case {
    Date date;
    int want;
  };
  const Case cases[] = {
      {{1990, 12, 31}, kNoFold}, {{1991, 1, 1}, 0},       {{1992, 12, 31}, 0},
      {{1993, 1, 1}, 1},         {{1994, 7, 15}, 1},      {{1994, 12, 31}, 1},
      {{1995, 1, 1}, 2},         {{1996, 12, 31}, 2},     {{1997, 1, 1}, kNoFold},
      {{1980, 6, 1}, kNoFold},   {{2010, 6, 1}, kNoFold},
  };
  std::vector<Date> dates;
  std::vector<int> want;
  for (const Case& c : cases) {
    dates.push_back(c.date);
    want.push_back(c.want);
    EXPECT_EQ(fold_of_year(folds, c.date.year), c.want) << c.date.year;
  }
  // The batch call must give, in input order, the same index that fold_of_year gives for each date
  // alone.
  EXPECT_EQ(fold_of_days(folds, dates), want);
}

}  // namespace
}  // namespace raincorr::apply
