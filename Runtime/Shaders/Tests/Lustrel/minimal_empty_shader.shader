// expect: accepted
Shader "A" { }
