// TVLMUniqueBuildCheck: while one lives on a thread, a unique or primary index that the thread
// creates over stored records (TVLMIndex::CreateIndexSorted, the B-tree's sorted build) is
// refused when two records hold equal keys none of whose columns is null: 30320 "Constraint
// unique '%s' violated. Duplicate found." (30319, the primary key's message, for a primary
// index) with the index's name, raised before the index is written. Without one, such an index
// is built over the records as they are. CREATE UNIQUE INDEX holds one around its AddIndex.
// Scopes nest; each gives back the state it found.
#pragma once

class TVLMUniqueBuildCheck {
 public:
  TVLMUniqueBuildCheck();
  ~TVLMUniqueBuildCheck();
  TVLMUniqueBuildCheck(const TVLMUniqueBuildCheck&) = delete;
  TVLMUniqueBuildCheck& operator=(const TVLMUniqueBuildCheck&) = delete;

  // Whether a check is held on this thread.
  static bool Active();

 private:
  bool FPrevious;
};
