# exp: by hand (CPython has no aesio)
# aesio against the published vectors: FIPS-197 appendix C.1 and NIST SP 800-38A
# F.1 (ECB, 128/192/256-bit keys), F.2.1 (CBC) and F.5.1 (CTR); streams split across
# calls, in-place operation and the errors.
import aesio

h = bytes.fromhex
PLAIN = h("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
          "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710")
K128 = h("2b7e151628aed2a6abf7158809cf4f3c")
vectors = [
    ("FIPS-197 C.1", h("000102030405060708090a0b0c0d0e0f"), aesio.MODE_ECB, None, h("00112233445566778899aabbccddeeff"),
     "69c4e0d86a7b0430d8cdb78070b4c55a"),
    ("F.1.1 ECB-AES128", K128, aesio.MODE_ECB, None, PLAIN,
     "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
     "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"),
    ("F.1.3 ECB-AES192", h("8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b"), aesio.MODE_ECB, None, PLAIN,
     "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef"
     "ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e"),
    ("F.1.5 ECB-AES256", h("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"), aesio.MODE_ECB, None,
     PLAIN, "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
            "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7"),
    ("F.2.1 CBC-AES128", K128, aesio.MODE_CBC, h("000102030405060708090a0b0c0d0e0f"), PLAIN,
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"),
    ("F.5.1 CTR-AES128", K128, aesio.MODE_CTR, h("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"), PLAIN,
     "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
     "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee"),
]
for name, key, mode, iv, plain, want in vectors:
    out = bytearray(len(plain))
    aesio.AES(key, mode, iv).encrypt_into(plain, out)
    whole = out.hex() == want
    # The same stream in pieces: blocks for ECB and CBC, 5 and 27 bytes for CTR.
    cut = 5 if mode == aesio.MODE_CTR else 16
    a = aesio.AES(key, mode, iv)
    parts = bytearray(len(plain))
    mv = memoryview(parts)
    a.encrypt_into(plain[:cut], mv[:cut])
    a.encrypt_into(plain[cut:], mv[cut:])
    back = bytearray(out)
    aesio.AES(key, mode, iv).decrypt_into(back, back)  # in place
    print(name, whole, parts == out, back == plain)

a = aesio.AES(K128, aesio.MODE_ECB)
print(a.mode == aesio.MODE_ECB, aesio.MODE_ECB, aesio.MODE_CBC, aesio.MODE_CTR)
a.mode = aesio.MODE_CBC
a.rekey(K128, h("000102030405060708090a0b0c0d0e0f"))
out = bytearray(16)
a.encrypt_into(PLAIN[:16], out)
print(a.mode, out.hex())
for bad in [lambda: aesio.AES(b"short"), lambda: aesio.AES(K128, aesio.MODE_CBC, b"iv"),
            lambda: aesio.AES(K128).encrypt_into(b"x" * 15, bytearray(15)),
            lambda: aesio.AES(K128).encrypt_into(b"x" * 16, bytearray(32)),
            lambda: aesio.AES(K128).encrypt_into(b"x" * 16, b"y" * 16), lambda: aesio.AES(K128, 3)]:
    try:
        bad()
        print("no error")
    except Exception as e:
        print(type(e).__name__, e)
