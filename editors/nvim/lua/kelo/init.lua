-- kelo-lsp through Neovim's built-in LSP client. Works from Neovim 0.7 on: it
-- uses vim.lsp.start_client and vim.lsp.buf_attach_client, and keeps one
-- server per project root.
--
--   require('kelo').setup({
--     cmd = { 'kelo-lsp' },                   -- or a full path
--     interpreter_source_root = '/path/to/interpreter/src',
--     indentation = 'braces',                 -- 'blocks', 'braces' or nil (keep the environment)
--   })
local M = {}

local defaults = {
  cmd = { 'kelo-lsp' },
  -- Sent as virovaveSourceRoot; nil lets the server read VIROVAVE_SOURCE_ROOT.
  interpreter_source_root = nil,
  -- nil keeps KELO_IGNORE_INDENT as Neovim has it; 'braces' sets it, 'blocks' clears it.
  indentation = nil,
  root_markers = { 'package.json', '.git' },
  on_attach = nil,
  capabilities = nil,
}

M.config = vim.deepcopy(defaults)

-- root directory -> client id
local clients = {}

local function exists(path)
  return vim.loop.fs_stat(path) ~= nil
end

-- The nearest folder above `path` holding one of the markers, else the folder of the file.
function M.find_root(path, markers)
  local start = vim.fn.fnamemodify(path, ':p:h')
  local dir = start
  while true do
    for _, marker in ipairs(markers) do
      if exists(dir .. '/' .. marker) then
        return dir
      end
    end
    local parent = vim.fn.fnamemodify(dir, ':h')
    if parent == dir then
      return start
    end
    dir = parent
  end
end

local function client_config(root)
  local config = M.config
  local cmd_env = nil
  if config.indentation == 'braces' then
    cmd_env = { KELO_IGNORE_INDENT = '1' }
  elseif config.indentation == 'blocks' then
    cmd_env = { KELO_IGNORE_INDENT = '0' }
  end
  local init_options = vim.empty_dict()
  if config.interpreter_source_root and config.interpreter_source_root ~= '' then
    init_options = { virovaveSourceRoot = config.interpreter_source_root }
  end
  return {
    name = 'kelo-lsp',
    cmd = config.cmd,
    cmd_env = cmd_env,
    root_dir = root,
    init_options = init_options,
    capabilities = config.capabilities,
    on_attach = config.on_attach,
    on_exit = function()
      clients[root] = nil
    end,
  }
end

-- Attaches the buffer to the server of its project, starting the server first
-- when needed. Returns the client id, or nil when the server could not start.
function M.attach(bufnr)
  bufnr = bufnr or vim.api.nvim_get_current_buf()
  local name = vim.api.nvim_buf_get_name(bufnr)
  local root = name ~= '' and M.find_root(name, M.config.root_markers) or vim.loop.cwd()
  local id = clients[root]
  if id == nil or vim.lsp.get_client_by_id(id) == nil then
    local ok, started = pcall(vim.lsp.start_client, client_config(root))
    if not ok or started == nil then
      vim.notify('kelo-lsp could not start: ' .. tostring(started), vim.log.levels.ERROR)
      return nil
    end
    id = started
    clients[root] = id
  end
  vim.lsp.buf_attach_client(bufnr, id)
  return id
end

function M.setup(opts)
  M.config = vim.tbl_extend('force', vim.deepcopy(defaults), opts or {})
  local group = vim.api.nvim_create_augroup('kelo_lsp', { clear = true })
  vim.api.nvim_create_autocmd('FileType', {
    group = group,
    pattern = 'kelo',
    callback = function(args)
      M.attach(args.buf)
    end,
  })
  -- Buffers opened before setup ran.
  for _, buf in ipairs(vim.api.nvim_list_bufs()) do
    if vim.api.nvim_buf_is_loaded(buf) and vim.bo[buf].filetype == 'kelo' then
      M.attach(buf)
    end
  end
end

return M
