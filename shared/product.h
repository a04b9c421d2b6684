// What every tessly program says about itself: its version line and the
// terms it is distributed under.
#pragma once

// TESSLY_VERSION ("1.00") comes from the build.
#define PRODUCT_COPYRIGHT "Copyright (c) 2026 the tessly authors"

// A program's version line, such as "tessly v1.00, Copyright (c) 2026 the
// tessly authors", without a newline.
#define PRODUCT_BANNER(program) program " v" TESSLY_VERSION ", " PRODUCT_COPYRIGHT

// The two lines of the usage texts that state the terms of redistribution,
// each ending in a newline.
extern const char product_terms[];
