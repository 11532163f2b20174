/* A corpus library as the test needs it: CORPUS_ABI, CORPUS_DIGEST and CORPUS_NO_REGISTER
   choose what it exports. */

#ifndef CORPUS_NO_REGISTER
extern int corpus_fixture_registered;
int corpus_fixture_registered = 0;
void varnel_corpus_register(void* runtime) {
    (void)runtime;
    corpus_fixture_registered = 1;
}
#endif

int varnel_corpus_abi_version(void) { return CORPUS_ABI; }

const char* varnel_corpus_executable(void) { return CORPUS_DIGEST; }
