-- A Neovim editing session against kelo-lsp, set up by editors/nvim exactly as
-- a user would. Run headless by neovim.test.mjs; writes what Neovim received
-- to $KELO_NVIM_RESULT as JSON and quits.
--   KELO_LSP_BIN       the server
--   KELO_EXAMPLES      the examples folder (read only: nothing is saved)
local result_path = assert(vim.env.KELO_NVIM_RESULT)
local examples = assert(vim.env.KELO_EXAMPLES)
local result = { steps = {} }

local function finish(code)
  result.exit = code
  vim.fn.writefile({ vim.fn.json_encode(result) }, result_path)
  vim.cmd((code == 0 and 'qall!') or ('cquit ' .. code))
end

-- Whatever happens below, Neovim ends: the driver's own timeout is the second net.
vim.defer_fn(function()
  result.error = 'session timed out'
  finish(3)
end, tonumber(vim.env.KELO_NVIM_TIMEOUT_MS or '40000'))

local function step(name, fn)
  local ok, err = pcall(fn)
  table.insert(result.steps, name)
  if not ok then
    result.error = name .. ': ' .. tostring(err)
    finish(2)
  end
end

local function open(file)
  vim.cmd('edit ' .. vim.fn.fnameescape(examples .. '/' .. file))
  return vim.api.nvim_get_current_buf()
end

-- Puts the cursor on the first occurrence of `word` in line `lnum` (1-based).
local function cursor_on(lnum, word)
  local line = vim.api.nvim_buf_get_lines(0, lnum - 1, lnum, true)[1]
  local col = assert(line:find(word, 1, true), word .. ' not on line ' .. lnum) - 1
  vim.api.nvim_win_set_cursor(0, { lnum, col })
end

-- The one kelo-lsp answer to a request made at the cursor.
local function ask(method, params)
  local responses, err = vim.lsp.buf_request_sync(0, method, params, 15000)
  assert(responses, 'no answer to ' .. method .. ': ' .. tostring(err))
  for _, response in pairs(responses) do
    assert(response.err == nil, method .. ' failed: ' .. vim.inspect(response.err))
    return response.result
  end
  error('no client answered ' .. method)
end

-- The client attached to a buffer (vim.lsp.get_clients from 0.10 on).
local function buffer_client(buf)
  if vim.lsp.get_clients then
    return vim.lsp.get_clients({ bufnr = buf })[1]
  end
  local _, client = next(vim.lsp.buf_get_clients(buf))
  return client
end

local kelo

step('setup', function()
  kelo = require('kelo')
  kelo.setup({ cmd = { assert(vim.env.KELO_LSP_BIN) } })
end)

step('diagnostics', function()
  local buf = open('findings.kelo')
  result.filetype = vim.bo[buf].filetype
  assert(vim.wait(20000, function()
    return #vim.diagnostic.get(buf) > 0
  end, 50), 'no diagnostics arrived')
  -- Clients are listed once initialized.
  result.client = buffer_client(buf) and buffer_client(buf).name
  result.diagnostics = {}
  for _, d in ipairs(vim.diagnostic.get(buf)) do
    table.insert(result.diagnostics, { lnum = d.lnum, col = d.col, severity = d.severity, message = d.message })
  end
end)

step('hover', function()
  open('main.kelo')
  cursor_on(7, 'people')
  local hover = ask('textDocument/hover', vim.lsp.util.make_position_params())
  result.hover = hover and hover.contents
end)

step('definition', function()
  -- A JSX tag naming a component imported from greet.kelo.
  cursor_on(10, 'Banner')
  local locations = ask('textDocument/definition', vim.lsp.util.make_position_params())
  result.definition = locations
  -- And the jump as a user makes it.
  local from = vim.api.nvim_buf_get_name(0)
  vim.lsp.buf.definition()
  assert(vim.wait(15000, function()
    return vim.api.nvim_buf_get_name(0) ~= from
  end, 50), 'go to definition did not move')
  result.jump = { file = vim.fn.fnamemodify(vim.api.nvim_buf_get_name(0), ':t'), cursor = vim.api.nvim_win_get_cursor(0) }
end)

step('formatting', function()
  local buf = open('messy.kelo')
  local params = { textDocument = vim.lsp.util.make_text_document_params(),
                   options = { tabSize = 2, insertSpaces = true } }
  local edits = ask('textDocument/formatting', params)
  result.formatting_edits = edits and #edits or 0
  vim.lsp.util.apply_text_edits(edits or {}, buf, buffer_client(buf).offset_encoding)
  result.formatted = vim.api.nvim_buf_get_lines(buf, 0, -1, false)
  result.modified = vim.bo[buf].modified
end)

finish(0)
