// Listing a card of 10,000 recordings in nested folders (dates, sizes, event
// classes, sorted, the model decided) against `find` on the same tree.
#include "bench_tree.h"
#include "catalogue/listing.h"

#include <algorithm>
#include <iostream>

int main(int argc, char** argv) {
    using namespace tavolix;
    const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int runs = 7;
    const auto root = bench::MakeCardTree(files);
    ListingOptions options;
    options.text = [](int key) { return key == 130 ? std::string("Emergency") : "Normal"; };
    size_t rows = 0;
    std::string model;
    // Warm the directory cache for both.
    bench::FindSeconds(root, 1);
    const double find = bench::FindSeconds(root, runs);
    const double listing = bench::MedianSeconds(runs, [&] {
        const CatalogueListing l = ListFolderCatalogue(root.string(), options);
        rows = l.rows.size();
        model = l.model;
    });
    std::filesystem::remove_all(root);
    std::cout << "recordings listed: " << rows << " (model " << model << ")\n"
              << "find -printf size,time: " << find * 1000 << " ms\n"
              << "catalogue listing:      " << listing * 1000 << " ms\n"
              << "ratio listing / find:   " << listing / find << " (goal: at most 2)\n";
    return rows == static_cast<size_t>(files) ? 0 : 1;
}
