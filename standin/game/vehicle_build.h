/* The vehicle build as the game's face pairing code and the driver both see it: byte offsets in
   the build object, the work queue and a face node. Plain defines, so that the game's assembly
   and the driver's C++ include the same numbers. */
#ifndef VEHICLE_BUILD_H
#define VEHICLE_BUILD_H

/* Build object. */
#define BUILD_CANCEL 0x000       /* u32: not 0 when the driver stops a build that hangs */
#define BUILD_YIELD_EVERY 0x004  /* u32: the first pass gives way every N-th call (0: never) */
#define BUILD_PASS_CALLS 0x008   /* u64: calls of the first pass so far */
#define BUILD_TREE_1 0x660       /* the vehicle's two part trees: a word, then eight octant roots */
#define BUILD_TREE_2 0x6a8
#define TREE_ROOTS 0x008
#define BUILD_QUEUE 0x738        /* the first pass's work queue */
#define BUILD_SECOND_QUEUE 0x750 /* the second pass's work queue */
#define BUILD_SIZE 0x770

/* Work queue: a ring of pointers to list heads (a list head holds the first face node of a
   circular list, or null); the last element is the slot at (first + count - 1) mod capacity. */
#define QUEUE_SLOTS 0
#define QUEUE_CAPACITY 8
#define QUEUE_FIRST 12
#define QUEUE_COUNT 16

/* Face node. */
#define FACE_KIND 0
#define FACE_X 4
#define FACE_Y 8
#define FACE_Z 12
#define FACE_PREV 16
#define FACE_NEXT 24
#define FACE_SIZE 32

/* Template table: the template of kind k at slot TEMPLATE_FIRST_SLOT + k; a template's entries
   form a ring of 24-byte records. */
#define TEMPLATE_FIRST_SLOT 348
#define TEMPLATE_KINDS 4097
#define TEMPLATE_ENTRIES 0x20
#define TEMPLATE_CAPACITY 0x28
#define TEMPLATE_FIRST 0x2c
#define TEMPLATE_COUNT 0x30
#define ENTRY_SIZE 24
#define ENTRY_OFFSET_X 4
#define ENTRY_OFFSET_Y 8
#define ENTRY_OFFSET_Z 12
#define ENTRY_PARTNER_KIND 16

#endif
