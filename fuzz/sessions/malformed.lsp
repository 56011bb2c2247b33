Content-Length: 72

{"jsonrpc":"2.0","id":"early","method":"textDocument/hover","params":{}}Content-Length: x

X-Junk: 1
Content-Length: 2
Content-Type: application/vscode-jsonrpc; charset=utf-8

{}Content-Length: 8

not jsonContent-Length: 49

[{"jsonrpc":"2.0","id":90,"method":"initialize"}]Content-Length: 47

{"jsonrpc":"1.0","id":91,"method":"initialize"}Content-Length: 25

{"jsonrpc":"2.0","id":92}Content-Length: 52

{"jsonrpc":"2.0","id":{"a":1},"method":"initialize"}Content-Length: 60

{"jsonrpc":"2.0","id":1,"method":"initialize","params":null}Content-Length: 75

{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}}Content-Length: 38

{"jsonrpc":"2.0","id":7,"result":null}Content-Length: 40

{"jsonrpc":"2.0","method":"initialized"}Content-Length: 216

{"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///fuzz/b.kelo","languageId":"kelo","version":1,"text":"let s = \"\ud800\" + `a${b}`\nfn f(x) { return <A b=\"c\">{x}</A> }\n"}}}Content-Length: 146

{"jsonrpc":"2.0","id":2,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///fuzz/b.kelo"},"position":{"line":1,"character":3}}}Content-Length: 162

{"jsonrpc":"2.0","id":2,"method":"textDocument/definition","params":{"textDocument":{"uri":"file:///fuzz/b.kelo"},"position":{"line":-1,"character":99999999999}}}Content-Length: 154

{"jsonrpc":"2.0","id":3,"method":"textDocument/completion","params":{"textDocument":{"uri":"file:///fuzz/none.kelo"},"position":{"line":0,"character":0}}}Content-Length: 71

{"jsonrpc":"2.0","id":4,"method":"textDocument/codeAction","params":{}}Content-Length: 160

{"jsonrpc":"2.0","id":5,"method":"textDocument/rename","params":{"textDocument":{"uri":"file:///fuzz/b.kelo"},"position":{"line":0,"character":4},"newName":""}}Content-Length: 62

{"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":5}}Content-Length: 115

{"jsonrpc":"2.0","id":6,"method":"textDocument/formatting","params":{"textDocument":{"uri":"file:///fuzz/b.kelo"}}}Content-Length: 40

{"jsonrpc":"2.0","id":8,"method":"shut