#pragma once
// The answer of a code lookup: the product, and the extra barcode that matched when it was one.
#include "core/models/product.h"
#include "core/models/product_barcode.h"

#include <optional>

namespace kestrova {

struct ProductWithVariant {
    // For a main barcode: the product as read (no variants). For an extra barcode: the product with
    // all its extra barcodes in id order.
    Product product;
    std::optional<ProductBarcode> variant;
    bool isVariant = false;
};

} // namespace kestrova
