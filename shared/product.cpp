/*
 * Defines the redistribution terms once, for the usage texts to share.
 */
#include "product.h"

const char product_terms[] = "This is free software under the MIT License: you may redistribute it\n"
                             "and change it under its terms. It comes without any warranty.\n";
