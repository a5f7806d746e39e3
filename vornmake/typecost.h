// Block-type costs by type. The block types bundle is entropy coded, and a
// run of equal types costs a fraction of a bit a block, so a skip in a still
// area is far cheaper than an intra block. Where the speed allows, inter
// frames charge each type by its share of the plane's last inter frame,
// scaled so that the average stays the cost model's measured block-type
// cost.
#pragma once

#include <stdint.h>

#include "vornmake/vmk.h"

// Learns the type costs of the cost model from a plane's decided blocks
// (perRow x rows records; covered blocks as the writer codes them).
void VmkTypeCostsLearn(VmkCostModel* m, const VmkBlock* blocks, uint32_t perRow, uint32_t rows);

// The cost of one block of type t (0..15): the learned cost where `byType`
// and one was learned, else the model's average.
static inline int32_t VmkTypeCost(const VmkCostModel* m, int byType, uint32_t t) {
  return byType && m->typeCost[t] ? m->typeCost[t] : m->cost[VMK_EL_TYPE];
}
