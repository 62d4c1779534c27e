// B-tree indexes: the chief header of the tree code. It brings in the key layout and paths
// (VLMBTreeKey.h) and the node pages with their controllers (VLMBTreeNode.h); the index over
// them joins here.
#pragma once

#include "engine/core/VLMBTreeKey.h"   // IWYU pragma: export
#include "engine/core/VLMBTreeNode.h"  // IWYU pragma: export
#include "engine/core/VLMBTreeIndex.h"  // IWYU pragma: export
