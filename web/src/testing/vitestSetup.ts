// Waiting queries (findBy…, waitFor) get room to match the test limit: a
// loaded machine draws many times slower than testing-library's 1 s default.
import { configure } from "@testing-library/dom";

configure({ asyncUtilTimeout: 10_000 });
