#pragma once
// Makes OpenCV's picture and layer buffers of several megabytes come from memory the kernel may
// back with large pages. A network's layers hold about a hundred megabytes per tile size; mapped
// in 4 KiB pages, touching them the first time costs a page fault each, which on virtual machines
// took longer than the network's own work (over a second per set-up against a quarter of a second
// a tile). Smaller buffers keep OpenCV's own allocation. Install once, before the first network
// runs, from any thread; buffers made before keep the allocator that made them.
namespace LargePages {

void install();

} // namespace LargePages
