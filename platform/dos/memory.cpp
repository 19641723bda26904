// memory.cpp — the heap of the DOS build: first fit over the free space between .bss and the
// stack, with neighbouring free blocks merged, all inside our one data segment.
#include "platform/dos/dosplatform.h"
#include "platform/platform.h"

// dos/link.ld's end of the heap: the stack's top (where the start-up code sets ESP) less the
// bytes kept free for the stack.
extern "C" uint8_t __heap_end[];

namespace {
constexpr uint16_t HeaderBytes = 2;  // each block starts with its size, header included

// A free block: its size, then the offset of the next free block (0 ends the list). The list
// is kept in address order so a freed block can merge with both neighbours.
struct FreeBlock {
    uint16_t size;
    uint16_t next;
};

uint16_t freeList = 0;

uint16_t HeapEnd() { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(__heap_end)); }

FreeBlock* At(uint16_t offset) { return reinterpret_cast<FreeBlock*>(static_cast<uintptr_t>(offset)); }
uint16_t OffsetOf(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }
}  // namespace

void HeapInit() {
    uint16_t start = static_cast<uint16_t>((OffsetOf(__bss_end) + 1) & ~1u);
    uint16_t end = HeapEnd();
    freeList = 0;
    if (start + sizeof(FreeBlock) > end) return;  // no room: every allocation fails
    freeList = start;
    At(start)->size = static_cast<uint16_t>(end - start);
    At(start)->next = 0;
}

void* AllocateMemory(uint16_t bytes) {
    if (bytes > HeapEnd()) return nullptr;  // no block is larger, and `need` below cannot wrap
    uint16_t need = static_cast<uint16_t>((bytes + HeaderBytes + 1) & ~1u);
    if (need < sizeof(FreeBlock)) need = sizeof(FreeBlock);  // room to hold it on the list again
    uint16_t* link = &freeList;
    while (*link != 0) {
        FreeBlock* block = At(*link);
        if (block->size >= need) {
            uint16_t offset = *link;
            if (block->size >= need + sizeof(FreeBlock)) {  // split: the rest stays free
                uint16_t rest = static_cast<uint16_t>(offset + need);
                At(rest)->size = static_cast<uint16_t>(block->size - need);
                At(rest)->next = block->next;
                *link = rest;
                block->size = need;
            } else {
                *link = block->next;
            }
            return reinterpret_cast<void*>(static_cast<uintptr_t>(offset + HeaderBytes));
        }
        link = &block->next;
    }
    return nullptr;
}

void FreeMemory(void* pointer) {
    if (pointer == nullptr) return;
    uint16_t offset = static_cast<uint16_t>(OffsetOf(pointer) - HeaderBytes);
    FreeBlock* block = At(offset);
    uint16_t* link = &freeList;
    uint16_t before = 0;
    while (*link != 0 && *link < offset) {
        before = *link;
        link = &At(*link)->next;
    }
    block->next = *link;
    *link = offset;
    if (block->next != 0 && offset + block->size == block->next) {  // merge with the one after
        block->size = static_cast<uint16_t>(block->size + At(block->next)->size);
        block->next = At(block->next)->next;
    }
    if (before != 0 && before + At(before)->size == offset) {  // and with the one before
        At(before)->size = static_cast<uint16_t>(At(before)->size + block->size);
        At(before)->next = block->next;
    }
}
